// SPDX-FileCopyrightText: 2026 The permlist authors
// SPDX-License-Identifier: MIT
// The learner's page. The step is the program's own, in the WebAssembly module; this script only
// has trace.js run each call, walks what it reports statement by statement, and puts it in words.
"use strict";

const data = JSON.parse(document.getElementById("page-data").textContent);
const INT32_MIN = -2147483648n;
const INT32_MAX = 2147483647n;
const CELLS = 4;
const MOST_ORDERINGS = 24; // 4!: a step that gives more is not the step
const INDEX_NAMES = ["pivot", "successor", "low", "high"]; // the step's variables that index a cell
const LINE_ENDS = { lf: [0x0a], crlf: [0x0d, 0x0a] };
const QUOTED = 40; // characters of a refused entry quoted back
const RUN_ANNOUNCEMENT_GAP = 1500; // ms between two announcements of a run
const sentenceBytes = Uint8Array.from(data.closingSentence);
const sentenceText = new TextDecoder("euc-kr", { fatal: true }).decode(sentenceBytes);

const byId = (id) => document.getElementById(id);
const ids = ["cells", "form", "cells-input", "cells-message", "first", "back", "step", "next", "last", "run", "reset",
  "position", "position-line", "speed", "speed-value", "shortcuts", "phase", "phase-title", "phase-text", "phase-why",
  "step-error", "last-note", "announcement", "code", "listing", "listing-summary", "hex", "show-hex", "line-ends",
  "language", "font-note", "start-error", "set-cells", "practice", "quiz", "quiz-question", "quiz-choices", "quiz-feedback",
  "frame", "frame-box"];
const view = Object.fromEntries(ids.map((id) => [id.replace(/-(\w)/g, (_, letter) => letter.toUpperCase()),
  id === "form" ? byId("cells-form") : byId(id)]));
const controls = ["first", "back", "step", "next", "last", "run", "reset", "position", "cellsInput", "setCells",
  "speed", "shortcuts", "showHex", "language", "practice"];
// The controls that walk the trace: a practice question holds them, and moving by any of them pauses a run.
const walking = ["first", "back", "step", "next", "last", "run", "position"];

// The page's words, in both languages. `text` between backticks is code.
const WORDS = {
  en: {
    title: (version) => `permlist ${version}: the successor step, statement by statement as it runs`,
    run: "Run all", pause: "Pause",
    status: (k, n, o, m) => `Step ${k} of ${n} · ordering ${o} of ${m}`,
    stepOf: (k, n) => `Step ${k} of ${n}.`,
    speed: (speed) => `${speed} ${speed === 1 ? "ordering" : "orderings"} a second`,
    position: "position ",
    roles: { compared: "compared", pivot: "pivot", successor: "successor", tail: "tail", exchanged: "exchanged" },
    yes: "true", no: "false",
    readyTitle: "The start",
    ready: (cells) => `The cells hold the start, ${cells}. Step runs one step of the call; Next ordering runs to the call's end.`,
    readyShort: (cells) => `The start: ${cells}.`,
    compareTitle: "Pivot search, from the right",
    compare: (l, a, b, holds) => `Is a[${l}] = ${a} ≥ a[${l + 1}] = ${b}? `
      + (holds ? (l === 0 ? "Yes. But a[0] is the leftmost cell: there is nowhere further to go." : "Yes: one cell to the left.")
        : `No: ${a} < ${b}, so the search stops here.`),
    compareWhy: (l, a, b, holds) => (holds ? (a === b
      ? `Every value after position ${l} is at most a[${l}], so the cells after it cannot raise it. Equal neighbours count as descending: exchanging two equal values would give the same ordering again, so each ordering comes once.`
      : "The cells searched so far descend, and a descending run is already its own largest order: nothing inside it can make the arrangement larger.")
      : `Everything after position ${l} descends, so it is already its largest order: only a larger value at position ${l} makes the arrangement larger.`),
    pivotTitle: "The pivot",
    pivot: (p, v) => `The pivot is position ${p}, a[${p}] = ${v}: the rightmost cell smaller than its right neighbour. The tail after it descends.`,
    pivotWhy: "The tail is already its largest order, so the next ordering must raise the pivot, and by as little as it can.",
    noPivotTitle: "No pivot: the last ordering",
    noPivot: (cells) => `No cell is smaller than the one after it: ${cells} descends throughout. The step returns \`false\` and leaves the cells as they are.`,
    noPivotShort: "No pivot: the last ordering, returns `false`.",
    noPivotWhy: "An arrangement that descends throughout is the largest ordering of its values, the last in lexicographic order: there is no next one.",
    successorTitle: "Successor search, from the right",
    successor: (p, pv, c, v, found) => `Is the pivot a[${p}] = ${pv} ≥ a[${c}] = ${v}? `
      + (found ? `No: a[${c}] is larger than the pivot, so the successor is position ${c}.` : "Yes: not larger than the pivot, one cell to the left."),
    successorWhy: (found, equal) => (found
      ? "The tail descends, so read from the right its values grow: the first one larger than the pivot is the smallest of them, and put at the pivot it makes the arrangement larger by the least."
      : equal ? "The test is `>=`, not `>`: a value equal to the pivot's, exchanged in, would give the same ordering again."
        : "A value not larger than the pivot's, put in the pivot's cell, would not make the arrangement larger."),
    exchangeTitle: "Exchange",
    exchangeWhy: "The tail still descends: the successor was the smallest value above the pivot, so the pivot's old value, put in its place, keeps the order. The tail is now its largest order.",
    reversalTitle: "Reversal of the tail",
    reversalWhy: "The tail descends, its largest order. Exchanging its two ends and moving both towards the middle until they meet reverses it: ascending, its smallest order, so the arrangement grows by the least.",
    resultTitle: "The next ordering",
    result: (cells, k) => `The step returns \`true\`: ${cells} is ordering ${k}, the listing's next line.`,
    resultShort: (cells) => `Returns \`true\`: ${cells}.`,
    resultWhy: "The pivot grew by the least it could and the tail became its smallest order, so no ordering lies between the last line and this one.",
    callTitle: "The next call",
    call: (cells) => `The listing has its new line, and the program calls the step again, on ${cells}.`,
    guardTitle: "Enough cells?",
    guard: (holds) => (holds ? "`element_count < 2` is true: fewer than two cells have no next ordering."
      : "`element_count < 2` is false: four cells, so the pivot search can begin."),
    pivotInit: (p) => `\`pivot\` = ${p}: the search starts at the second cell from the right, the last with a right neighbour.`,
    pivotZero: (p, holds) => (holds ? "`pivot == 0` is true: a[0] is the leftmost cell, so there is no pivot."
      : `\`pivot == 0\` is false: \`pivot\` is ${p}, so the search can go one cell further left.`),
    pivotStep: (p) => `\`--pivot\`: \`pivot\` is now ${p}, one cell to the left.`,
    successorInit: (s) => `\`successor\` = ${s}: the search starts at the right end of the tail.`,
    successorStep: (s) => `\`--successor\`: \`successor\` is now ${s}, one cell to the left.`,
    exchangeCall: (p, s) => `The step calls \`exchange_elements\` with pointers to the pivot, a[${p}], and the successor, a[${s}].`,
    reversalInit: (l, h) => `\`low\` = ${l}, \`high\` = ${h}: the two ends of the tail.`,
    reversalTest: (l, h, holds) => (holds ? `\`low < high\`: ${l} < ${h} is true, so the two ends are exchanged.`
      : `\`low < high\`: ${l} < ${h} is false: the two indices have met or crossed, and the tail is reversed.`),
    reversalCall: (l, h) => `The step calls \`exchange_elements\` with pointers to a[${l}] and a[${h}], the tail's two ends.`,
    reversalStep: (l, h) => `\`++low, --high\`: \`low\` = ${l}, \`high\` = ${h}, each one cell nearer the middle.`,
    returnTitle: "Return",
    returns: (code) => `The step runs \`${code}\`.`,
    held: (i, v) => `\`held\` keeps a[${i}], ${v}, which \`first\` points at.`,
    firstSet: (i, j, v) => `\`*first = *second\`: a[${i}] takes a[${j}]'s value, ${v}.`,
    secondSet: (j, v) => `\`*second = held\`: a[${j}] takes the value kept, ${v}.`,
    exchanged: (i, j, cells) => `\`exchange_elements\` returns: a[${i}] and a[${j}] are exchanged, ${cells}.`,
    leave: "The call ends.",
    returnsFrom: (name) => `\`${name}\` returns`,
    calls: (name) => `Calls \`${name}\``,
    callShort: (cells) => `Called again on ${cells}.`,
    otherTitle: (line) => `Line ${line}`,
    other: (code) => `The step runs \`${code}\`.`,
    lastNote: "Unlike this step, `std::next_permutation` wraps round: on the last ordering it rearranges the cells into the first, ascending, and then returns `false`.",
    summary: (count, done, bytes, crlf) => `${count} ${count === 1 ? "ordering" : "orderings"}`
      + `${done ? ", then the closing sentence" : " so far"}: ${bytes} bytes with \`${crlf ? "CR LF" : "LF"}\` line ends.`,
    fontNote: "This system has no font for Korean, so the sentence shows as boxes; on Debian, the package `fonts-noto-cjk` brings one.",
    empty: "Enter four integers, such as 0,1,2,3.",
    leading: "The list begins with a comma: no value comes before it.",
    trailing: "The list ends with more than one comma.",
    missing: "A value is missing between two commas.",
    notInteger: (field) => `“${field}” is not an integer.`,
    outside: (field) => `${field} is outside the int32 range, -2147483648 to 2147483647.`,
    count: (count) => `Four values are needed; that is ${count}.`,
    unchanged: "The cells are unchanged.",
    badAddress: "The address holds no state of this page, so it shows the cells from the start.",
    badPosition: (at, last) => `The address's position ${at} is not one of 0 to ${last}, so the page shows the start.`,
    noWasm: "This browser runs no WebAssembly (iOS in Lockdown Mode, for one), so the page cannot run the step. Open it in a browser that runs WebAssembly.",
    startFailed: (message) => `The page could not start the step: ${message}`,
    stepFailed: (message) => `The step failed: ${message}`,
    errorTitle: "The step went wrong",
    notLast: (before) => `The step said ${before} was the last ordering, but it does not descend.`,
    changedLast: (before, after) => `The step said ${before} was the last ordering, yet changed the cells to ${after}.`,
    mismatch: (shown, after) => `The statements shown give ${shown}, but the step gave ${after}.`,
    tooMany: "The step gave more than 24 orderings, and four cells have at most 24.",
    runStarted: "Running.",
    runOrdering: (k, n) => `${k} of ${n}.`,
    runPaused: (k, n) => `Paused at ordering ${k} of ${n}.`,
    runEnded: (n) => `Ran to the last ordering, ${n} of ${n}.`,
    cellButton: (i, v) => `position ${i}, value ${v}`,
    askPivot: (cells) => `Predict: in ${cells}, which cell is the pivot? Choose a cell, or that there is none.`,
    noPivotChoice: "There is no pivot",
    askSuccessor: (p) => `Which cell is the successor of the pivot, a[${p}]?`,
    rightSuccessor: (s) => `Right: the successor is a[${s}].`,
    askReversal: (cells) => `After the exchange the cells are ${cells}. What are they after the reversal?`,
    rightPivot: (p) => `Right: the pivot is a[${p}].`,
    rightNoPivot: "Right: there is no pivot, this is the last ordering.",
    rightReversal: (cells) => `Right: ${cells}.`,
    lastCell: "The search starts at position 2, `element_count - 2`: the last cell has no right neighbour to be smaller than.",
    movesOn: (i, a, b) => `\`a[${i}] >= a[${i + 1}]\`: ${a} ≥ ${b} is true, so the search moves on to the left: position ${i} is not the pivot.`,
    stoppedBefore: (p, a, b) => `The search goes from the right and stops at the first cell smaller than its right neighbour: \`a[${p}] >= a[${p + 1}]\`, ${a} ≥ ${b}, is false first, at position ${p}.`,
    hasPivot: (p, a, b) => `\`a[${p}] >= a[${p + 1}]\`: ${a} ≥ ${b} is false, so the search stops at position ${p}: there is a pivot.`,
    noPivotWrong: "Every cell is at least its right neighbour, so `a[pivot] >= a[pivot + 1]` holds down to position 0: there is no pivot, and the step returns `false`.",
    notInTail: (p) => `The successor is in the tail, after the pivot at position ${p}.`,
    notLarger: (p, pv, j, v) => `\`a[${p}] >= a[${j}]\`: ${pv} ≥ ${v} is true, so the search moves on to the left: a[${j}] is not larger than the pivot.`,
    largerFirst: (p, pv, s, v) => `The search goes from the right: \`a[${p}] >= a[${s}]\`, ${pv} ≥ ${v}, is false first, at position ${s}. Being the first larger value from the right, it is the smallest larger value.`,
    notReversed: (from, cells) => `The tail from position ${from} still descends after the exchange: the loop exchanges \`a[low]\` and \`a[high]\` while \`low < high\`, which reverses it to ${cells}.`,
    exchangeFirst: (exchanged, cells) => `The exchange comes first, giving ${exchanged}; then the tail is reversed: ${cells}.`,
    score: (k, right, asked) => `Ordering ${k}: ${right} of ${asked} right at the first try.`,
    practiceLast: "That was the last ordering. Reset or set other cells to practise again.",
  },
  ko: {
    title: (version) => `permlist ${version}: 다음 순열을 구하는 함수, 문장 하나하나 실행되는 그대로`,
    run: "모두 실행", pause: "일시 정지",
    status: (k, n, o, m) => `${n}단계 중 ${k}단계 · 순열 ${m}개 중 ${o}번째`,
    stepOf: (k, n) => `${n}단계 중 ${k}단계.`,
    speed: (speed) => `초당 순열 ${speed}개`,
    position: "위치 ",
    roles: { compared: "비교", pivot: "피벗", successor: "교환 대상", tail: "뒷부분", exchanged: "맞바꿈" },
    yes: "참", no: "거짓",
    readyTitle: "시작",
    ready: (cells) => `시작 상태입니다. 배열은 입력한 그대로(${cells})입니다. ‘한 단계’ 버튼은 함수를 한 단계씩, ‘다음 순열’ 버튼은 이번 호출이 끝날 때까지 실행합니다.`,
    readyShort: (cells) => `시작: ${cells}.`,
    compareTitle: "피벗 찾기: 오른쪽부터",
    compare: (l, a, b, holds) => `a[${l}] = ${a}, a[${l + 1}] = ${b}: ${l}번 칸의 값이 ${l + 1}번 칸의 값보다 크거나 같나요? `
      + (holds ? (l === 0 ? "예. 하지만 0번 칸이 맨 왼쪽이라 더 갈 곳이 없습니다." : "예. 한 칸 왼쪽으로 갑니다.")
        : `아니요. ${a} < ${b}이므로 찾기는 여기서 멈춥니다.`),
    compareWhy: (l, a, b, holds) => (holds ? (a === b
      ? `${l}번 칸 뒤의 값은 모두 ${l}번 칸 값 이하라서, ${l}번 칸을 더 키울 수 없습니다. 같은 두 값을 맞바꾸면 같은 순열이 다시 나오므로, 같은 값이 나란히 있으면 내림차순으로 봅니다. 그래서 값이 중복되어도 각 순열이 한 번씩만 나옵니다.`
      : "지금까지 본 칸들은 내림차순입니다. 내림차순으로 놓인 값들은 이미 그 값들로 만들 수 있는 가장 큰 순서라서, 그 안을 바꿔서는 배열을 더 키울 수 없습니다.")
      : `${l}번 칸 뒤는 모두 내림차순, 즉 이미 가장 큰 순서입니다. 배열을 더 키우려면 ${l}번 칸에 더 큰 값을 놓는 수밖에 없습니다.`),
    pivotTitle: "피벗",
    pivot: (p, v) => `피벗은 ${p}번 칸(a[${p}] = ${v})입니다. 오른쪽 이웃보다 작은 칸 가운데 가장 오른쪽에 있는 칸입니다. 그 뒤의 뒷부분은 내림차순입니다.`,
    pivotWhy: "뒷부분은 이미 가장 큰 순서이므로, 다음 순열을 만들려면 피벗을 키워야 합니다. 그것도 될 수 있는 한 조금만 키워야 합니다.",
    noPivotTitle: "피벗 없음: 마지막 순열",
    noPivot: (cells) => `오른쪽 이웃보다 작은 칸이 하나도 없습니다. 즉 배열 전체(${cells})가 내림차순입니다. 함수는 배열을 바꾸지 않고 \`false\`를 반환합니다.`,
    noPivotShort: "피벗 없음: 마지막 순열이므로 `false`를 반환합니다.",
    noPivotWhy: "전체가 내림차순인 배열은 그 값들로 만들 수 있는 가장 큰 순열, 즉 사전순으로 마지막 순열입니다. 다음 순열은 없습니다.",
    successorTitle: "교환 대상 찾기: 오른쪽부터",
    successor: (p, pv, c, v, found) => `피벗 a[${p}] = ${pv}, a[${c}] = ${v}: 피벗이 ${c}번 칸의 값보다 크거나 같나요? `
      + (found ? `아니요. ${c}번 칸의 값이 피벗보다 크므로 교환 대상은 ${c}번 칸입니다.` : "예. 피벗보다 크지 않으므로 한 칸 왼쪽으로 갑니다."),
    successorWhy: (found, equal) => (found
      ? "뒷부분은 내림차순이라 오른쪽부터 읽으면 값이 점점 커집니다. 그래서 오른쪽부터 볼 때 처음 만나는 ‘피벗보다 큰 값’이 바로 그중 가장 작은 값입니다. 이 값을 피벗 자리에 놓아야 배열이 가장 적게 커집니다."
      : equal ? "비교 연산자가 `>`(초과)가 아니라 `>=`(이상)인 까닭은, 피벗과 같은 값을 맞바꾸면 같은 순열이 다시 나오기 때문입니다."
        : "피벗보다 크지 않은 값은 피벗 자리에 놓아도 배열을 키우지 못합니다."),
    exchangeTitle: "교환",
    exchangeWhy: "교환한 뒤에도 뒷부분은 여전히 내림차순입니다. 교환 대상은 피벗보다 큰 값 중 가장 작은 값이었으므로, 그 자리에 들어간 원래 피벗 값도 순서를 깨뜨리지 않습니다. 뒷부분은 지금 가장 큰 순서입니다.",
    reversalTitle: "뒷부분 뒤집기",
    reversalWhy: "내림차순인 뒷부분은 가장 큰 순서입니다. 양 끝의 두 칸을 맞바꾸고 두 인덱스를 가운데로 한 칸씩 옮기기를, 둘이 만나거나 엇갈릴 때까지 되풀이하면 뒷부분이 뒤집혀 오름차순, 즉 가장 작은 순서가 됩니다. 그래서 배열이 가장 적게 커집니다.",
    resultTitle: "다음 순열",
    result: (cells, k) => `함수가 \`true\`를 반환합니다. 이 배열(${cells})이 ${k}번째 순열이며, 출력의 다음 줄이 됩니다.`,
    resultShort: (cells) => `\`true\` 반환: ${cells}.`,
    resultWhy: "피벗은 가장 적게 커졌고 뒷부분은 가장 작은 순서가 되었으므로, 앞 줄과 이 줄 사이에 들어갈 순열은 없습니다.",
    callTitle: "다음 호출",
    call: (cells) => `출력에 새 줄이 생겼고, 프로그램이 이 배열(${cells})로 함수를 다시 호출합니다.`,
    guardTitle: "칸이 충분한가요?",
    guard: (holds) => (holds ? "`element_count < 2`가 참입니다. 칸이 두 개보다 적으면 다음 순열이 없습니다."
      : "`element_count < 2`는 거짓입니다. 칸이 네 개이므로 피벗 찾기를 시작합니다."),
    pivotInit: (p) => `\`pivot\` = ${p}: 오른쪽 이웃이 있는 마지막 칸, 즉 오른쪽에서 두 번째 칸부터 찾습니다.`,
    pivotZero: (p, holds) => (holds ? "`pivot == 0`이 참입니다. 0번 칸이 맨 왼쪽이므로 피벗이 없습니다."
      : `\`pivot == 0\`은 거짓입니다. \`pivot\`이 ${p}이므로 한 칸 더 왼쪽으로 갈 수 있습니다.`),
    pivotStep: (p) => `\`--pivot\`: 이제 \`pivot\`은 ${p}입니다. 한 칸 왼쪽입니다.`,
    successorInit: (s) => `\`successor\` = ${s}: 뒷부분의 오른쪽 끝부터 찾습니다.`,
    successorStep: (s) => `\`--successor\`: 이제 \`successor\`는 ${s}입니다. 한 칸 왼쪽입니다.`,
    exchangeCall: (p, s) => `함수가 피벗(${p}번 칸)과 교환 대상(${s}번 칸)을 가리키는 포인터로 \`exchange_elements\`를 호출합니다.`,
    reversalInit: (l, h) => `\`low\` = ${l}, \`high\` = ${h}: 뒷부분의 양 끝입니다.`,
    reversalTest: (l, h, holds) => (holds ? `\`low < high\`: ${l} < ${h}, 참이므로 양 끝의 두 칸을 맞바꿉니다.`
      : `\`low < high\`: ${l} < ${h}, 거짓입니다. 두 인덱스가 만나거나 엇갈렸으므로 뒷부분이 다 뒤집혔습니다.`),
    reversalCall: (l, h) => `함수가 뒷부분의 양 끝인 ${l}번 칸과 ${h}번 칸을 가리키는 포인터로 \`exchange_elements\`를 호출합니다.`,
    reversalStep: (l, h) => `\`++low, --high\`: \`low\` = ${l}, \`high\` = ${h}. 두 인덱스가 가운데로 한 칸씩 다가갑니다.`,
    returnTitle: "반환",
    returns: (code) => `함수가 \`${code}\` 문장을 실행합니다.`,
    held: (i, v) => `\`held\`에 \`first\`가 가리키는 ${i}번 칸의 값(${v})을 담아 둡니다.`,
    firstSet: (i, j, v) => `\`*first = *second\`: ${i}번 칸에 ${j}번 칸의 값(${v})을 넣습니다.`,
    secondSet: (j, v) => `\`*second = held\`: ${j}번 칸에 담아 둔 값(${v})을 넣습니다.`,
    exchanged: (i, j, cells) => `\`exchange_elements\`가 반환합니다. ${i}번 칸과 ${j}번 칸이 맞바뀌어 배열은 ${cells}입니다.`,
    leave: "호출이 끝납니다.",
    returnsFrom: (name) => `\`${name}\` 반환`,
    calls: (name) => `\`${name}\` 호출`,
    callShort: (cells) => `배열(${cells})로 다시 호출`,
    otherTitle: (line) => `${line}번 줄`,
    other: (code) => `함수가 \`${code}\` 문장을 실행합니다.`,
    lastNote: "이 함수와 달리 `std::next_permutation`은 마지막 순열에서 배열을 첫 순열(오름차순)로 되돌려 놓은 뒤 `false`를 반환합니다.",
    summary: (count, done, bytes, crlf) => `${done ? `순열 ${count}개와 마지막 문장` : `지금까지 순열 ${count}개`}: `
      + `줄 끝이 \`${crlf ? "CR LF" : "LF"}\`일 때 ${bytes}바이트`,
    fontNote: "이 시스템에는 한글 글꼴이 없어 문장이 네모로 보입니다. 데비안에서는 `fonts-noto-cjk` 패키지를 설치하면 한글이 보입니다.",
    empty: "정수 네 개를 입력하세요. 예: 0,1,2,3",
    leading: "맨 앞에 쉼표가 있습니다. 쉼표 앞에 값이 없습니다.",
    trailing: "맨 끝에 쉼표가 두 개 이상 있습니다.",
    missing: "쉼표 두 개 사이에 값이 없습니다.",
    notInteger: (field) => `“${field}”: 정수가 아닙니다.`,
    outside: (field) => `${field}: 32비트 정수의 범위(-2147483648부터 2147483647까지)를 벗어납니다.`,
    count: (count) => `값이 네 개 있어야 하는데 ${count}개입니다.`,
    unchanged: "배열은 그대로입니다.",
    badAddress: "주소에 이 페이지의 상태가 없어 처음 배열을 보여 줍니다.",
    badPosition: (at, last) => `주소에 적힌 위치(${at})가 0부터 ${last} 사이에 있지 않아 처음 상태를 보여 줍니다.`,
    noWasm: "이 브라우저는 웹어셈블리를 실행하지 못해(예: iOS의 차단 모드) 함수를 돌릴 수 없습니다. 웹어셈블리를 실행하는 브라우저에서 열어 주세요.",
    startFailed: (message) => `함수를 시작하지 못했습니다: ${message}`,
    stepFailed: (message) => `함수 실행이 실패했습니다: ${message}`,
    errorTitle: "함수가 잘못 동작했습니다",
    notLast: (before) => `함수는 배열(${before})이 마지막 순열이라고 했지만 이 배열은 내림차순이 아닙니다.`,
    changedLast: (before, after) => `함수는 배열(${before})이 마지막 순열이라고 했는데도 배열을 바꿨습니다(결과: ${after}).`,
    mismatch: (shown, after) => `보여 준 실행 결과는 ${shown}인데, 함수의 결과는 ${after}입니다.`,
    tooMany: "함수가 순열을 24개보다 많이 내놓았습니다. 칸 네 개로는 많아야 24개입니다.",
    runStarted: "실행 중입니다.",
    runOrdering: (k, n) => `${n}개 중 ${k}번째.`,
    runPaused: (k, n) => `순열 ${n}개 중 ${k}번째에서 멈췄습니다.`,
    runEnded: (n) => `마지막 순열(${n}개 중 ${n}번째)까지 실행했습니다.`,
    cellButton: (i, v) => `${i}번 칸, 값 ${v}`,
    askPivot: (cells) => `예측해 보세요. 배열 ${cells}에서 피벗은 몇 번 칸인가요? 칸을 고르거나, 피벗이 없다고 답하세요.`,
    noPivotChoice: "피벗이 없습니다",
    askSuccessor: (p) => `이번에는 피벗(${p}번 칸)의 교환 대상이 몇 번 칸인지 고르세요.`,
    rightSuccessor: (s) => `맞습니다. 교환 대상은 ${s}번 칸입니다.`,
    askReversal: (cells) => `교환한 뒤의 배열은 ${cells}입니다. 뒷부분을 뒤집으면 배열은 어떻게 되나요?`,
    rightPivot: (p) => `맞습니다. 피벗은 ${p}번 칸입니다.`,
    rightNoPivot: "맞습니다. 피벗이 없으니 이 배열이 마지막 순열입니다.",
    rightReversal: (cells) => `맞습니다. 배열은 ${cells}입니다.`,
    lastCell: "찾기는 `element_count - 2`, 즉 2번 칸에서 시작합니다. 마지막 칸은 오른쪽 이웃이 없으므로 피벗이 될 수 없습니다.",
    movesOn: (i, a, b) => `\`a[${i}] >= a[${i + 1}]\`: ${a} ≥ ${b}, 참이므로 찾기는 왼쪽으로 계속됩니다. ${i}번 칸은 피벗이 아닙니다.`,
    stoppedBefore: (p, a, b) => `찾기는 오른쪽부터 진행하다가 오른쪽 이웃보다 작은 첫 칸에서 멈춥니다. ${p}번 칸에서 먼저 \`a[${p}] >= a[${p + 1}]\`(${a} ≥ ${b})의 결과가 거짓이 됩니다.`,
    hasPivot: (p, a, b) => `\`a[${p}] >= a[${p + 1}]\`: ${a} ≥ ${b}, 거짓이므로 찾기는 ${p}번 칸에서 멈춥니다. 즉 피벗이 있습니다.`,
    noPivotWrong: "모든 칸이 오른쪽 이웃보다 크거나 같아서 `a[pivot] >= a[pivot + 1]`이 0번 칸까지 참입니다. 피벗이 없으므로 함수는 `false`를 반환합니다.",
    notInTail: (p) => `교환 대상은 피벗(${p}번 칸) 뒤의 뒷부분에 있습니다.`,
    notLarger: (p, pv, j, v) => `\`a[${p}] >= a[${j}]\`: ${pv} ≥ ${v}, 참이므로 찾기는 왼쪽으로 계속됩니다. ${j}번 칸의 값은 피벗보다 크지 않습니다.`,
    largerFirst: (p, pv, s, v) => `찾기는 오른쪽부터 진행합니다. ${s}번 칸에서 먼저 \`a[${p}] >= a[${s}]\`(${pv} ≥ ${v})의 결과가 거짓이 됩니다. 오른쪽부터 처음 만나는 ‘피벗보다 큰 값’이 그중 가장 작은 값입니다.`,
    notReversed: (from, cells) => `교환한 뒤에도 ${from}번 칸부터의 뒷부분은 내림차순입니다. 반복문은 \`low < high\`인 동안 \`a[low]\`와 \`a[high]\`를 맞바꾸므로 뒷부분이 뒤집힙니다. 결과는 ${cells}입니다.`,
    exchangeFirst: (exchanged, cells) => `먼저 교환하면 ${exchanged}입니다. 그다음에 뒷부분을 뒤집으면 ${cells}입니다.`,
    score: (k, right, asked) => `${k}번째 순열: ${asked}문제 중 ${right}문제를 한 번에 맞혔습니다.`,
    practiceLast: "마지막 순열이었습니다. 다시 연습하려면 초기화하거나 다른 배열을 입력하세요.",
  },
};

// The page's fixed text in Korean; its English is the page's own, read at start.
const KOREAN_TEXT = {
  heading: "다음 순열 구하기, 문장 하나씩 실행되는 그대로",
  cellsHeading: "배열과 함수의 단계",
  first: "처음", back: "이전", step: "한 단계", next: "다음 순열", last: "끝", reset: "초기화", position: "위치",
  practice: "연습", why: "왜 그런가요?", frameHeading: "변수",
  summaryHeading: "함수의 네 단계: 피벗 찾기, 교환 대상 찾기, 둘을 맞바꾸기, 뒷부분 뒤집기",
  summary: "<li><strong>피벗(<code>pivot</code>) 찾기</strong>: 오른쪽부터 보면서, 오른쪽 이웃보다 작은 첫 칸을 찾습니다. <em>왜:</em> 그 뒤의 칸들은 내림차순이라 이미 가장 큰 순서입니다. 배열을 더 키우려면 피벗 칸에 더 큰 값을 놓는 수밖에 없습니다. 그런 칸이 없으면 배열 전체가 내림차순, 즉 마지막 순열이므로 함수는 <code>false</code>를 반환합니다.</li><li><strong>교환 대상(<code>successor</code>) 찾기</strong>: 오른쪽부터 보면서, 뒷부분(<span lang=\"en\">tail</span>)에서 피벗보다 큰 첫 칸을 찾습니다. 반복문은 <code>a[pivot] &gt;= a[successor]</code>인 동안 왼쪽으로 갑니다. <em>왜 <code>&gt;=</code>인가:</em> 피벗과 같은 값을 가져오면 같은 순열이 다시 나옵니다. 뒷부분은 내림차순이라 오른쪽부터 볼 때 처음 만나는 <span class=\"term\">‘피벗보다 큰 값’이</span> 바로 그중 가장 작은 값입니다.</li><li>피벗과 교환 대상을 <strong>맞바꿉니다</strong>. <em>왜:</em> 피벗 칸이 가장 적게 커지고, 뒷부분은 여전히 내림차순입니다.</li><li><strong>뒷부분 뒤집기</strong>: <code>low</code>는 뒷부분의 왼쪽 끝에서, <code>high</code>는 오른쪽 끝에서 출발합니다. 두 칸을 맞바꾸고 서로 한 칸씩 다가가다가, 두 인덱스가 만나거나 엇갈리면(<code>low &lt; high</code>가 거짓) 멈춥니다. <em>왜:</em> 내림차순인 뒷부분이 오름차순, 즉 가장 작은 순서가 되어 배열이 가장 적게 커집니다. 그래서 앞 줄과 새 줄 사이에 들어갈 순열이 없습니다.</li>",
  notation: "<code>a[2] = 1</code>은 인덱스 2인 칸(2번 칸)에 값 1이 들어 있다는 뜻입니다(<code>a</code>는 코드의 <code>arrangement</code>).",
  codeHeading: "실행되는 코드:",
  codeKey: "▶ 다음에 실행할 줄과 그 값 · ▷ 방금 실행한 줄",
  formHeading: "시작 배열",
  inputLabel: "쉼표로 구분한 정수 네 개",
  set: "적용",
  hint: "-2147483648부터 2147483647까지의 정수를 쓰고, 같은 값이 여러 번 나와도 됩니다. 출력 줄처럼 끝에 쉼표를 붙여도 됩니다.",
  speed: "‘모두 실행’의 속도",
  shortcuts: "한 글자 단축키 사용",
  arrows: "입력 요소 밖에서: <kbd>→</kbd> 한 단계, <kbd>←</kbd> 이전",
  keys: "입력란 밖에서: <kbd>s</kbd> 한 단계, <kbd>b</kbd> 이전, <kbd>n</kbd> 다음 순열, <kbd>r</kbd> 모두 실행 또는 일시 정지, <kbd>Esc</kbd> 초기화",
  listingHeading: "프로그램이 출력하는 그대로",
  showHex: "바이트를 16진수로 보기",
  lineEnds: "줄 끝",
  lf: "<code>LF</code> (리눅스)",
  crlf: "<code>CR LF</code> (윈도우)",
  intro: "<code>permlist</code> @VERSION@ 프로그램은 네 값의 모든 순열을 사전순으로 출력합니다. 한 줄을 낼 때마다 함수 <code>next_arrangement</code>를 한 번 호출하는데, 이 페이지는 여기 보이는 소스를 줄 번호 정보(<span lang=\"en\">line table</span>)와 함께 그대로 웹어셈블리로 컴파일한 바로 그 함수를 실행합니다. 모듈이 문장을 하나 실행할 때마다 그 순간의 배열과 변수 값을 알려 주므로, 호출마다 앞으로도 뒤로도 따라가 볼 수 있습니다.",
  footer: "마지막 문장은 한국어 윈도우 콘솔의 코드 페이지인 949로 31바이트이며, 여기서는 브라우저가 디코딩한 모습으로 보여 줍니다(브라우저는 이 코드 페이지를 <code>EUC-KR</code>이라고 부릅니다).",
};
const englishText = {};

const state = {
  start: [0, 1, 2, 3], // the cells as last set
  trace: [], // every statement of every call from the start, as the module ran it
  orderings: [], // the orderings the calls gave, the start first
  at: 0, // the position in the trace shown
  timer: null,
  language: "en",
  chosenLanguage: false, // the reader chose it, so the address keeps it
  lastAnnouncement: 0,
  line: "", // the short line said of the step shown
  practice: null, // the question asked, what the call did and the score so far, in Practice
};
const words = () => WORDS[state.language];

const orderingLine = (values) => values.map((value) => `${value},`).join("");
const valuesText = (values) => values.join(",");
const sameValues = (first, second) => first.length === second.length && first.every((value, i) => value === second[i]);

// What a statement is, told by its line's text and, on a line of several, the clause its column
// points at. The words about it are keyed on this; a statement of no kind known is still walked.
const KINDS = [
  ["guard", /^\s*if\s*\(\s*element_count\s*<\s*2\s*\)/],
  ["pivotInit", /^\s*std::int32_t\s+pivot\s*=/],
  ["pivotTest", /^\s*while\s*\(\s*arrangement\[pivot\]\s*>=\s*arrangement\[pivot \+ 1\]\s*\)/],
  ["pivotZero", /^\s*if\s*\(\s*pivot\s*==\s*0\s*\)/],
  ["pivotStep", /^\s*--pivot\s*;/],
  ["successorInit", /^\s*std::int32_t\s+successor\s*=/],
  ["successorTest", /^\s*while\s*\(\s*arrangement\[pivot\]\s*>=\s*arrangement\[successor\]\s*\)/],
  ["successorStep", /^\s*--successor\s*;/],
  ["exchangeCall", /^\s*exchange_elements\(&arrangement\[pivot\],\s*&arrangement\[successor\]\)/],
  ["reversalCall", /^\s*exchange_elements\(&arrangement\[low\],\s*&arrangement\[high\]\)/],
  ["held", /^\s*const\s+std::int32_t\s+held\s*=\s*\*first\s*;/],
  ["firstSet", /^\s*\*first\s*=\s*\*second\s*;/],
  ["secondSet", /^\s*\*second\s*=\s*held\s*;/],
  ["return", /^\s*return\s+(true|false)\s*;/],
  ["leave", /^\s*\}\s*$/],
];
function kindOf(statement) {
  const text = stepSource.lines[statement.line - 1] || "";
  if (/^\s*for\s*\(/.test(text)) {
    const rest = text.slice(Math.max(0, statement.column - 1));
    if (/^\w+\s*<\s*\w+\s*;/.test(rest)) return "reversalTest";
    if (/^\+\+\w+\s*,/.test(rest)) return "reversalStep";
    return "reversalInit";
  }
  const known = KINDS.find(([, pattern]) => pattern.test(text));
  return known ? known[0] : "other";
}

// The code a statement runs: on an `if` or `while` line its condition, on a `for` line the clause
// its column is in, and on any other line the line's statement.
function fragmentOf(statement) {
  const line = stepSource.lines[statement.line - 1] || "";
  const text = line.trim();
  const head = text.match(/^(if|while|for)\s*\(/);
  if (!head) return text.replace(/\s*[;{]\s*$/, "");
  const open = line.indexOf("(");
  let close = open;
  for (let depth = 0; close < line.length; ++close) {
    if (line[close] === "(") ++depth;
    if (line[close] === ")" && --depth === 0) break;
  }
  const inside = line.slice(open + 1, close);
  if (head[1] !== "for") return inside.trim();
  // The clause the column falls in, counted in the line from the parenthesis.
  const clauses = inside.split(";");
  let end = open + 1;
  const clause = clauses.find((each) => (end += each.length + 1) > statement.column - 1) || clauses[clauses.length - 1];
  return clause.trim();
}

// A statement's variables by name, the first in scope of each name from the innermost frame out.
function variablesOf(statement) {
  const named = {};
  for (const variable of [...statement.variables].reverse()) if (!(variable.name in named)) named[variable.name] = variable;
  return named;
}
const valueOf = (statement, name) => (variablesOf(statement)[name] || {}).value;
// A variable that holds a value of its own, set: an integer or a bool, not a pointer.
const valued = (variable) => Boolean(variable) && variable.kind !== "pointer" && variable.value !== undefined;

// A condition's outcome as the step took it: true where the next statement is the first after the
// condition's own line, the body it guards, and false where the step went elsewhere.
function outcomeOf(statement, next) {
  const after = stepSource.statementLines.find((line) => line > statement.line);
  return Boolean(next) && next.line === after;
}

// What changed from one statement to the next: each variable set or changed, then each cell.
function changesOf(before, after) {
  const [was, now] = [variablesOf(before), variablesOf(after)];
  const changes = [];
  for (const name of new Set(after.variables.map((variable) => variable.name))) {
    const variable = now[name];
    if (valued(variable) && (!was[name] || was[name].value !== variable.value)) {
      changes.push(`${name} = ${variable.value}`);
    }
  }
  after.cells.forEach((value, i) => {
    if (value !== before.cells[i]) changes.push(`a[${i}] = ${value}`);
  });
  return changes;
}

// A statement's code with its values put in: each variable's, then each cell's it reads.
function filledIn(statement) {
  const fragment = fragmentOf(statement);
  const named = variablesOf(statement);
  const filled = fragment.replace(/\b[A-Za-z_]\w*\b/g, (name) => (valued(named[name]) ? String(named[name].value) : name))
    .replace(/(-?\d+) ([+-]) 1\b/g, (_, value, sign) => String(Number(value) + (sign === "+" ? 1 : -1)));
  const reads = /arrangement\[\d+\]/.test(filled);
  const values = filled.replace(/arrangement\[(\d+)\]/g, (_, i) => String(statement.cells[Number(i)]))
    .replace(/>=/g, "≥").replace(/<=/g, "≤").replace(/==/g, "=");
  const compares = /[<>]=?|==|!=/.test(fragment) && !/^(std::|return)/.test(fragment);
  // Where no cell is read, the code is shown as written and then with its values, if it has any.
  const shown = reads ? [filled, values] : [fragment, filled === fragment ? "" : values];
  return { fragment, filled, shown, compares };
}

// The statement to run next, with the values it will read.
function lineNote(statement) {
  const { fragment, filled, shown, compares } = filledIn(statement);
  if (compares) return shown[1] ? `${shown[0]}: ${shown[1]}` : "";
  if (filled === fragment || /^(\+\+|--)/.test(fragment)) return "";
  // An initial value is worked out; a call shows the cells it is given.
  return /^[\w\s+-]+$/.test(fragment) ? `${fragment} = ${filled}` : filled;
}

// The statement that just ran, in code with its values: how a comparison came out, or what changed.
function noteOf(ran, now) {
  const said = words();
  const { fragment, shown, compares } = filledIn(ran);
  if (compares) return `\`${shown[0]}\`: ${shown[1] ? `${shown[1]}, ` : ""}${outcomeOf(ran, now) ? said.yes : said.no}`;
  const changes = now.returning === undefined ? changesOf(ran, now) : [];
  if (changes.length) return `\`${changes.join(", ")}\``;
  if (fragment === "}") return said.returnsFrom(ran.function);
  const called = fragment.match(/^(\w+)\(/);
  return called ? said.calls(called[1]) : `\`${fragment}\``;
}

// Each statement the step runs, but for a repeat of the line just run that changed nothing: a
// loop's jump back to its test is one step with the test.
function stepsOf(statements) {
  return statements.filter((statement, i) => {
    const next = statements[i + 1];
    return !next || next.returning !== undefined || statement.returning !== undefined || next.line !== statement.line
      || next.depth !== statement.depth || !sameValues(next.cells, statement.cells)
      || next.variables.length !== statement.variables.length
      || next.variables.some((variable, j) => variable.value !== statement.variables[j].value);
  });
}

// What the trace claims, checked against the call as built: the same result, the cells its last
// statement left, and a claim of the last ordering only where the cells descend and stay.
function callError(call) {
  const shown = call.statements.length > 1 ? call.statements[call.statements.length - 2].cells : call.before;
  if (!call.agrees) return ["mismatch", valuesText(call.after), valuesText(call.real.after)];
  if (!call.returned && !call.before.every((value, i) => i === 0 || call.before[i - 1] >= value)) {
    return ["notLast", valuesText(call.before)];
  }
  if (!call.returned && !sameValues(call.before, call.after)) return ["changedLast", valuesText(call.before), valuesText(call.after)];
  if (!sameValues(shown, call.after)) return ["mismatch", valuesText(shown), valuesText(call.after)];
  return null;
}

// Every statement of every call from START to the last ordering: the state before it runs, which
// call of the step it is in (`callIndex`, the trace's own `call` being a function's call within
// it) and the ordering listed so far. Each call ends at the step it returned through.
function recordTrace(start) {
  performance.mark("trace-start");
  const orderings = [start];
  const trace = [];
  for (let cells = start; ;) {
    let call;
    try {
      call = traceCall(cells);
    } catch (error) {
      trace.push({ kind: "error", cells, ordering: orderings.length, error: ["stepFailed", error.message], variables: [] });
      break;
    }
    const ordering = orderings.length;
    for (const statement of stepsOf(call.statements)) {
      const kind = statement.returning === undefined ? "statement" : statement.returning ? "result" : "no-pivot";
      trace.push({ ...statement, kind, callIndex: ordering - 1, ordering: kind === "result" ? ordering + 1 : ordering });
    }
    const tooMany = call.returned && orderings.length === MOST_ORDERINGS;
    const error = callError(call) || (tooMany ? ["tooMany"] : null);
    // What the step gave is listed, as the program would write it, even where the trace disagrees.
    if (call.returned && !tooMany) orderings.push(call.after);
    if (error) {
      trace.push({ kind: "error", cells: call.after, ordering: orderings.length, error, variables: [] });
      break;
    }
    if (!call.returned) break;
    cells = call.after;
  }
  trace[0].kind = trace[0].kind === "statement" ? "ready" : trace[0].kind;
  state.trace = trace;
  state.orderings = orderings;
  performance.measure("trace", "trace-start");
}

// What a position says: what the statement just run did, one short line of it, why, and the
// cells' marks. Its words follow the statement's kind; its values are the trace's.
function describe(entry, ran) {
  const said = words();
  const c = entry.cells;
  const short = ran ? noteOf(ran, entry) : "";
  if (entry.kind === "ready") return { title: said.readyTitle, text: said.ready(valuesText(c)), short: said.readyShort(valuesText(c)), why: "" };
  if (entry.kind === "result") {
    return { title: said.resultTitle, text: said.result(valuesText(c), entry.ordering), short: said.resultShort(valuesText(c)), why: said.resultWhy };
  }
  if (entry.kind === "no-pivot") return { title: said.noPivotTitle, text: said.noPivot(valuesText(c)), short: said.noPivotShort, why: said.noPivotWhy };
  if (entry.kind === "error") {
    const [key, ...values] = entry.error;
    const text = said[key] instanceof Function ? said[key](...values) : said[key];
    return { title: said.errorTitle, text, short: text, why: "" };
  }
  if (ran.returning !== undefined) return { title: said.callTitle, text: said.call(valuesText(c)), short: said.callShort(valuesText(c)), why: "" };
  const v = (name) => valueOf(ran, name);
  const [pivot, successor, low, high] = [v("pivot"), v("successor"), v("low"), v("high")];
  const holds = outcomeOf(ran, entry);
  const tail = pivot === undefined ? {} : { pivot, tailFrom: pivot + 1 };
  const kind = kindOf(ran);
  const told = {
    guard: () => ({ title: said.guardTitle, text: said.guard(holds) }),
    pivotInit: () => ({ title: said.compareTitle, text: said.pivotInit(valueOf(entry, "pivot")) }),
    pivotTest: () => ({ title: holds ? said.compareTitle : said.pivotTitle,
      text: said.compare(pivot, ran.cells[pivot], ran.cells[pivot + 1], holds) + (holds ? "" : ` ${said.pivot(pivot, ran.cells[pivot])}`),
      why: said.compareWhy(pivot, ran.cells[pivot], ran.cells[pivot + 1], holds) + (holds ? "" : ` ${said.pivotWhy}`),
      compared: [pivot, pivot + 1], ...(holds ? {} : tail) }),
    pivotZero: () => ({ title: holds ? said.noPivotTitle : said.compareTitle, text: said.pivotZero(pivot, holds), why: holds ? said.noPivotWhy : "" }),
    pivotStep: () => ({ title: said.compareTitle, text: said.pivotStep(valueOf(entry, "pivot")) }),
    successorInit: () => ({ title: said.successorTitle, text: said.successorInit(valueOf(entry, "successor")), ...tail }),
    successorTest: () => ({ title: said.successorTitle, text: said.successor(pivot, ran.cells[pivot], successor, ran.cells[successor], !holds),
      why: said.successorWhy(!holds, ran.cells[pivot] === ran.cells[successor]), compared: [successor],
      ...tail, successor: holds ? undefined : successor }),
    successorStep: () => ({ title: said.successorTitle, text: said.successorStep(valueOf(entry, "successor")), ...tail }),
    exchangeCall: () => ({ title: said.exchangeTitle, text: said.exchangeCall(pivot, successor), ...tail, successor }),
    reversalInit: () => ({ title: said.reversalTitle, text: said.reversalInit(valueOf(entry, "low"), valueOf(entry, "high")),
      compared: [valueOf(entry, "low"), valueOf(entry, "high")], tailFrom: pivot + 1 }),
    reversalTest: () => ({ title: said.reversalTitle, text: said.reversalTest(low, high, holds), why: holds ? "" : said.reversalWhy,
      compared: holds ? [low, high] : undefined, tailFrom: pivot + 1 }),
    reversalCall: () => ({ title: said.reversalTitle, text: said.reversalCall(low, high), compared: [low, high], tailFrom: pivot + 1 }),
    reversalStep: () => ({ title: said.reversalTitle, text: said.reversalStep(valueOf(entry, "low"), valueOf(entry, "high")),
      compared: [valueOf(entry, "low"), valueOf(entry, "high")], tailFrom: pivot + 1 }),
    return: () => ({ title: said.returnTitle, text: said.returns(fragmentOf(ran)) }),
  };
  // Inside the exchange, the cells its two pointers point at.
  const pointed = ran.variables.filter((variable) => variable.kind === "pointer" && variable.cell !== undefined
    && variable.function === ran.function && ran.depth > 0).map((variable) => variable.cell);
  const inner = { title: low === undefined ? said.exchangeTitle : said.reversalTitle, exchanged: pointed,
    ...(low === undefined ? tail : { tailFrom: pivot + 1 }) };
  const exchangeWords = {
    held: () => ({ ...inner, text: said.held(pointed[0], valueOf(entry, "held")) }),
    firstSet: () => ({ ...inner, text: said.firstSet(pointed[0], pointed[1], entry.cells[pointed[0]]) }),
    secondSet: () => ({ ...inner, text: said.secondSet(pointed[1], entry.cells[pointed[1]]) }),
    leave: () => (ran.depth > 0 ? { ...inner, text: said.exchanged(pointed[0], pointed[1], valuesText(c)),
      why: low === undefined ? said.exchangeWhy : "" } : { title: said.returnTitle, text: said.leave }),
  };
  const found = (told[kind] || exchangeWords[kind] || (() => ({ title: said.otherTitle(ran.line), text: said.other(fragmentOf(ran)) })))();
  return { why: "", ...found, short };
}

// Text with `code` between backticks, as nodes; a ‘quoted’ term keeps the particle after it on its line.
function withCode(text) {
  return text.split("`").flatMap((piece, i) => {
    if (i % 2) {
      const code = document.createElement("code");
      code.textContent = piece;
      return [code];
    }
    return piece.split(/(‘[^’]*’[가-힣]*)/).map((chunk, j) => {
      if (j % 2 === 0) return chunk;
      const term = document.createElement("span");
      term.className = "term";
      term.textContent = chunk;
      return term;
    });
  });
}

function renderCells(values, marks, names) {
  const said = words();
  const items = values.map((value, position) => {
    const item = document.createElement("li");
    item.className = "cell";
    const roles = [];
    const mark = (role, on) => {
      if (!on) return;
      item.classList.add(role);
      roles.push(role);
    };
    mark("compared", marks.compared && marks.compared.includes(position) && position !== marks.successor);
    mark("exchanged", marks.exchanged && marks.exchanged.includes(position));
    mark("pivot", position === marks.pivot);
    mark("successor", position === marks.successor);
    mark("tail", marks.tailFrom !== undefined && position >= marks.tailFrom);
    const index = document.createElement("span");
    index.className = "cell-index";
    const spoken = document.createElement("span");
    spoken.className = "visually-hidden";
    spoken.textContent = said.position;
    index.append(spoken, `[${position}]`);
    const shown = document.createElement("span");
    shown.className = "cell-value";
    shown.textContent = String(value);
    // Ten digits and a sign fit a phone's cell only in a smaller type.
    if (String(value).length > 6) shown.classList.add("long");
    const role = document.createElement("span");
    role.className = "cell-role";
    // The cell's one role in words, the most particular: its border shows the rest.
    const named = ["pivot", "successor", "exchanged", "compared", "tail"].find((name) => roles.includes(name));
    role.textContent = named ? said.roles[named] : "";
    const indexed = document.createElement("code");
    indexed.className = "cell-vars";
    indexed.textContent = names[position].join(" ");
    // In a practice question about a cell, each cell is the button that chooses it.
    if (state.practice && ["pivot", "successor"].includes(state.practice.question)) {
      const button = choiceButton("", position);
      button.classList.add("cell-choice");
      button.setAttribute("aria-label", said.cellButton(position, value));
      button.replaceChildren(index, shown, role, indexed);
      item.append(button);
    } else {
      item.append(index, shown, role, indexed);
    }
    return item;
  });
  view.cells.replaceChildren(...items);
  view.cells.dataset.values = valuesText(values);
}

function renderCode() {
  const lines = stepSource.lines.map((text, i) => {
    const line = document.createElement("span");
    line.className = "code-line";
    line.dataset.line = String(i + 1);
    line.textContent = text;
    return line;
  });
  view.code.replaceChildren(...lines);
  byId("source-name").textContent = stepSource.name;
}

// The line to run next (▶, the step's place) and the line just run (▷), with what it did.
function markLines(entry, ran) {
  const next = entry.kind === "statement" || entry.kind === "ready" ? entry.line : null;
  const then = ran ? ran.line : null;
  for (const line of view.code.querySelectorAll(".code-line")) {
    const number = Number(line.dataset.line);
    line.classList.toggle("current", number === next);
    line.classList.toggle("previous", number === then);
    if (number === next) line.setAttribute("aria-current", "step");
    else line.removeAttribute("aria-current");
  }
  const old = view.code.querySelector(".code-note");
  if (old) old.remove();
  view.code.dataset.line = next ? String(next) : "";
  const current = view.code.querySelector(".code-line.current");
  const said = current && lineNote(entry);
  const marked = current ? [current] : [];
  if (said) {
    const note = document.createElement("span");
    note.className = "code-note";
    note.textContent = `→ ${said}`;
    current.after(note);
    marked.push(note);
  }
  // Every change first, then the one layout that the reads below share.
  fitCode();
  // The line just run too, where it fits beside the line to run.
  const previous = view.code.querySelector(".code-line.previous");
  const span = (elements) => [Math.min(...elements.map((element) => element.offsetTop)) - view.code.offsetTop,
    Math.max(...elements.map((element) => element.offsetTop + element.offsetHeight)) - view.code.offsetTop];
  if (previous && (!marked.length || span([...marked, previous]).reduce((top, bottom) => bottom - top) < view.code.clientHeight - 8)) {
    marked.push(previous);
  }
  if (!marked.length) return;
  // The panel scrolls itself, never the page, to keep the marked lines and the note in view.
  const [top, bottom] = span(marked);
  if (top < view.code.scrollTop || bottom > view.code.scrollTop + view.code.clientHeight) {
    const height = view.code.clientHeight;
    view.code.scrollTop = Math.max(0, Math.min(top - 4, Math.max(top - height / 3, bottom - height + 4)));
  }
}

// The variables in scope, frame by frame, as the step has them before the statement to run next.
function renderFrame(entry) {
  const rows = [];
  let frame = null;
  for (const variable of entry.variables) {
    if (variable.function !== frame) {
      frame = variable.function;
      const name = document.createElement("dt");
      name.append(Object.assign(document.createElement("code"), { textContent: frame }));
      rows.push(name);
    }
    const item = document.createElement("dd");
    const shown = variable.value === undefined ? "?" : variable.cell === undefined ? String(variable.value)
      : `→ a[${variable.cell}] = ${variable.value}`;
    item.append(Object.assign(document.createElement("code"), { textContent: `${variable.name} ${variable.cell === undefined ? "= " : ""}${shown}` }));
    rows.push(item);
  }
  view.frame.replaceChildren(...rows);
  view.frameBox.hidden = !rows.length;
}

// The variables that index a cell, by the cell: the step's indices, and a called function's pointers.
function cellNames(entry) {
  const names = Array.from({ length: CELLS }, () => []);
  for (const variable of entry.variables || []) {
    const index = variable.kind === "pointer" ? (entry.depth > 0 && variable.function === entry.function ? variable.cell : undefined)
      : INDEX_NAMES.includes(variable.name) ? variable.value : undefined;
    if (Number.isInteger(index) && index >= 0 && index < CELLS) names[index].push(variable.name);
  }
  return names;
}

// The code takes the screen's height left below its top, less what follows it in its panel: in one
// column it comes below the cells and the explanation, in two below the summary, and all stay in view.
function fitCode() {
  const top = view.code.getBoundingClientRect().top;
  const after = view.lastNote.hidden ? 0 : view.lastNote.offsetHeight + 8;
  const height = `${Math.max(96, window.innerHeight - Math.max(0, top) - after - 16)}px`;
  // Set only when it changes: setting it lays the page out again before the marked lines are read.
  if (view.code.style.maxHeight !== height) view.code.style.maxHeight = height;
}

// The listing's bytes as the program writes them up to the position shown, with the given line end.
function listingBytes(lines, done, lineEnd) {
  const end = LINE_ENDS[lineEnd];
  const bytes = [];
  for (const line of lines) {
    for (const character of line) bytes.push(character.charCodeAt(0));
    bytes.push(...end);
  }
  if (done) bytes.push(...sentenceBytes, ...end);
  return bytes;
}

function hexDump(bytes) {
  const rows = [];
  // Eight bytes a row fit a phone's width.
  for (let offset = 0; offset < bytes.length; offset += 8) {
    const row = bytes.slice(offset, offset + 8).map((byte) => byte.toString(16).padStart(2, "0")).join(" ");
    rows.push(`${offset.toString(16).padStart(4, "0")}  ${row}`);
  }
  return rows.join("\n");
}

// What the listing shows: most steps leave it, and writing it anyway cost a layout each step.
let listingShown = null;

function scrollListing() {
  view.listing.scrollTop = view.listing.scrollHeight;
  view.hex.scrollTop = view.hex.scrollHeight;
}

function renderListing(entry) {
  const done = entry.kind === "no-pivot";
  const lineEnd = document.querySelector('input[name="line-end"]:checked').value;
  const shown = { orderings: state.orderings, reached: entry.ordering, done, lineEnd, language: state.language };
  if (listingShown && Object.keys(shown).every((key) => listingShown[key] === shown[key])) return;
  listingShown = shown;
  const lines = state.orderings.slice(0, entry.ordering).map(orderingLine);
  const text = lines.map((line) => `${line}\n`).join("");
  if (done) {
    const sentence = document.createElement("span");
    sentence.lang = "ko";
    sentence.textContent = sentenceText;
    view.listing.replaceChildren(text, sentence, "\n");
  } else {
    view.listing.textContent = text;
  }
  const bytes = listingBytes(lines, done, lineEnd);
  view.hex.textContent = hexDump(bytes);
  view.hex.dataset.bytes = String(bytes.length);
  view.listingSummary.replaceChildren(...withCode(words().summary(lines.length, done, bytes.length, lineEnd === "crlf")));
  scrollListing();
  if (!performance.getEntriesByName("first-ordering").length) performance.mark("first-ordering");
}

const atEnd = () => state.at === state.trace.length - 1;

function updateControls() {
  const hadFocus = document.activeElement;
  view.first.disabled = view.back.disabled = state.at === 0;
  view.step.disabled = view.next.disabled = view.last.disabled = view.run.disabled = atEnd();
  view.position.max = String(state.trace.length - 1);
  view.position.value = String(state.at);
  // A practice question holds the walk: the page shows what the learner has predicted, no further.
  if (state.practice) for (const id of walking) view[id].disabled = true;
  // Focus on a control just disabled would be lost: the nearest one left takes it.
  if (hadFocus instanceof HTMLButtonElement && hadFocus.disabled) {
    (state.practice ? view.practice : atEnd() ? view.back : view.step).focus();
  }
  view.run.textContent = state.timer ? words().pause : words().run;
  view.run.dataset.running = state.timer ? "true" : "false";
}

// The address that names the state shown.
function addressOf() {
  const language = state.chosenLanguage ? `&lang=${state.language}` : "";
  return `#cells=${valuesText(state.start)}&at=${state.at}${language}`;
}
function saveAddress(push) {
  const address = addressOf();
  if (location.hash === address) return;
  if (push) history.pushState(null, "", address);
  else history.replaceState(null, "", address);
}

// The one live region: a run says where it is, seldom; a step says what it did in one short line.
function announce(text, force) {
  const now = performance.now();
  if (!force && now - state.lastAnnouncement < RUN_ANNOUNCEMENT_GAP) return;
  state.lastAnnouncement = now;
  view.announcement.replaceChildren(...withCode(text));
}

// Shows position AT of the trace: every part of the page follows from it alone.
function show(at, push = false) {
  state.at = Math.max(0, Math.min(at, state.trace.length - 1));
  const entry = state.trace[state.at];
  const ran = state.trace[state.at - 1];
  const said = describe(entry, ran);
  renderCells(entry.cells, said, cellNames(entry));
  renderFrame(entry);
  view.phaseTitle.textContent = said.title;
  view.phaseText.replaceChildren(...withCode(said.text));
  view.phaseWhy.replaceChildren(...withCode(said.why));
  byId("why-box").hidden = !said.why;
  view.phase.dataset.kind = entry.kind;
  const error = entry.kind === "error" ? said.text : "";
  view.stepError.hidden = !error;
  view.stepError.textContent = error;
  view.lastNote.hidden = entry.kind !== "no-pivot";
  view.lastNote.replaceChildren(...withCode(words().lastNote));
  renderListing(entry);
  const status = words().status(state.at + 1, state.trace.length, entry.ordering, state.orderings.length);
  view.positionLine.textContent = status;
  view.position.setAttribute("aria-valuetext", status);
  // While a run goes on, or a practice question says what is right, the steps are not said one by one.
  state.line = `${said.short.replace(/\.$/, "")}. ${words().stepOf(state.at + 1, state.trace.length)}`;
  if (!state.timer && !state.practice) announce(state.line, true);
  renderQuiz();
  updateControls();
  // Last, once all above the code has its height: the code fills what is left of the screen.
  markLines(entry, ran);
  saveAddress(push);
}

// To the next ordering, or, from the last, to the step that finds none.
function nextOrderingAt() {
  let at = state.at + 1;
  while (at < state.trace.length - 1 && state.trace[at].kind !== "result") ++at;
  return at;
}

function stopRun() {
  if (state.timer) clearInterval(state.timer);
  state.timer = null;
}

// The run's end, where it shows: the step shown is not said again, the run says where it stopped.
function endRun() {
  stopRun();
  updateControls();
}

function pauseRun() {
  if (!state.timer) return;
  endRun();
  announce(words().runPaused(state.trace[state.at].ordering, state.orderings.length), true);
}

// A move the reader makes pauses a run, which would otherwise go on from the new place.
const move = (to, push = false) => () => {
  const running = Boolean(state.timer);
  if (running) endRun();
  show(to(), push);
  if (running) announce(`${words().runPaused(state.trace[state.at].ordering, state.orderings.length)} ${state.line}`, true);
};
const firstAt = move(() => 0, true);
const back = move(() => state.at - 1);
const step = move(() => state.at + 1);
const last = move(() => state.trace.length - 1, true);
const next = move(nextOrderingAt, true);

function startRun() {
  stopRun();
  state.timer = setInterval(() => {
    show(nextOrderingAt());
    const entry = state.trace[state.at];
    if (atEnd()) {
      endRun();
      announce(words().runEnded(state.orderings.length), true);
    } else {
      announce(words().runOrdering(entry.ordering, state.orderings.length), false);
    }
  }, 1000 / Number(view.speed.value));
}

function toggleRun() {
  if (atEnd()) return;
  if (state.timer) {
    pauseRun();
  } else {
    startRun();
    announce(words().runStarted, true);
    updateControls();
  }
}

// What the call from ordering K did, as the trace recorded it: the pivot and the successor, the
// cells the first call of the exchange points at (null where the call returned with none); the
// cells after the exchange and after the call; and the positions that show each. Practice asks for
// these and checks the answers against them alone.
function callFacts(k) {
  const steps = state.trace.map((entry, at) => ({ ...entry, at })).filter((entry) => entry.callIndex === k - 1);
  const end = steps.find((entry) => entry.kind === "result" || entry.kind === "no-pivot");
  if (!steps.length || !end) return null;
  const start = { k, start: steps[0].at, cells: steps[0].cells };
  if (end.kind === "no-pivot") return { ...start, pivot: null, pivotAt: end.at };
  const inside = steps.find((entry) => entry.depth > 0);
  const back = inside && steps.find((entry) => entry.at > inside.at && entry.depth === 0);
  const pointers = inside ? inside.variables.filter((variable) => variable.function === inside.function && variable.cell !== undefined) : [];
  if (!back || pointers.length < 2) return null;
  const searched = steps.filter((entry) => entry.at < inside.at && entry.kind === "statement" && kindOf(entry) === "pivotTest");
  const pivotAt = searched.length ? searched[searched.length - 1].at + 1 : inside.at - 1;
  return { ...start, pivot: pointers[0].cell, successor: pointers[1].cell, pivotAt, exchanged: back.cells,
    exchangeAt: back.at, after: end.cells, endAt: end.at };
}

// The orderings offered after the exchange: the step's, the exchange's alone and the tail reversed
// without the exchange, each once, in lexicographic order, so that no place gives the answer away.
function reversalChoices(facts) {
  const unexchanged = [...facts.cells.slice(0, facts.pivot + 1), ...facts.cells.slice(facts.pivot + 1).reverse()];
  const choices = new Map([facts.after, facts.exchanged, unexchanged].map((cells) => [valuesText(cells), cells]));
  const order = (a, b) => a.findIndex((v, i) => v !== b[i]);
  return [...choices.values()].sort((a, b) => {
    const i = order(a, b);
    return i < 0 ? 0 : a[i] - b[i];
  });
}

// Why a chosen pivot is not the pivot, by the comparisons the pivot search makes.
function pivotWrong(facts, chosen) {
  const c = facts.cells;
  const p = facts.pivot;
  if (chosen === null) return ["hasPivot", p, c[p], c[p + 1]];
  if (chosen === CELLS - 1) return ["lastCell"];
  if (p === null || chosen > p) return p === null && chosen === 0 ? ["noPivotWrong"] : ["movesOn", chosen, c[chosen], c[chosen + 1]];
  return ["stoppedBefore", p, c[p], c[p + 1]];
}

function successorWrong(facts, chosen) {
  const [c, p, s] = [facts.cells, facts.pivot, facts.successor];
  if (chosen <= p) return ["notInTail", p];
  if (chosen > s || c[p] >= c[chosen]) return ["notLarger", p, c[p], chosen, c[chosen]];
  return ["largerFirst", p, c[p], s, c[s]];
}

function reversalWrong(facts, chosen) {
  if (sameValues(chosen, facts.exchanged)) return ["notReversed", facts.pivot + 1, valuesText(facts.after)];
  return ["exchangeFirst", valuesText(facts.exchanged), valuesText(facts.after)];
}

// Asks the first question of the call from ordering K, at the position before the call.
function askFrom(k) {
  const facts = callFacts(k);
  if (!facts) {
    endPractice();
    return;
  }
  Object.assign(state.practice, { facts, question: "pivot", right: 0, asked: 1, missed: false });
  show(facts.start);
}

function startPractice() {
  pauseRun();
  state.practice = { feedback: [] };
  view.practice.setAttribute("aria-pressed", "true");
  askFrom(state.trace[state.at].ordering);
  focusChoice();
}

function endPractice() {
  state.practice = null;
  view.practice.setAttribute("aria-pressed", "false");
  view.quiz.hidden = true;
  if (state.trace.length) show(state.at);
}

// The question asked next, or the call's end with its score.
function advance(question, at) {
  const practice = state.practice;
  if (!practice.missed) ++practice.right;
  practice.missed = false;
  practice.question = question;
  if (question !== "done") ++practice.asked;
  show(at);
}

function answer(chosen) {
  const practice = state.practice;
  const facts = practice.facts;
  const done = () => {
    practice.feedback.push(["score", facts.k, practice.right + (practice.missed ? 0 : 1), practice.asked]);
    const last = facts.pivot === null || facts.endAt === state.trace.length - 1;
    if (last) practice.feedback.push(["practiceLast"]);
    advance("done", facts.pivot === null ? facts.pivotAt : facts.endAt);
    if (!last) {
      Object.assign(practice, { facts: callFacts(facts.k + 1), question: "pivot", right: 0, asked: 1, missed: false });
      show(state.at);
    }
  };
  if (practice.question === "pivot") {
    if (chosen !== facts.pivot) return miss(pivotWrong(facts, chosen));
    practice.feedback = [facts.pivot === null ? ["rightNoPivot"] : ["rightPivot", facts.pivot]];
    if (facts.pivot === null) return done();
    return advance("successor", facts.pivotAt);
  }
  if (practice.question === "successor") {
    if (chosen !== facts.successor) return miss(successorWrong(facts, chosen));
    practice.feedback = [["rightSuccessor", facts.successor]];
    // A tail of one cell, or of equal values, has nothing to predict.
    if (sameValues(facts.after, facts.exchanged)) return done();
    return advance("reversal", facts.exchangeAt);
  }
  if (!sameValues(chosen, facts.after)) return miss(reversalWrong(facts, chosen));
  practice.feedback = [["rightReversal", valuesText(facts.after)]];
  return done();
}

// A wrong choice is told why; the trace stays where it is.
function miss(why) {
  state.practice.missed = true;
  state.practice.feedback = [why];
  renderQuiz();
}

function choiceButton(label, chosen) {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "choice";
  button.textContent = label;
  // Focus comes to a choice as a question is asked: the question is read with it.
  button.setAttribute("aria-describedby", "quiz-question");
  button.addEventListener("click", () => {
    answer(chosen);
    focusChoice();
  });
  return button;
}

// Focus stays in the question, on its first choice, as the one before it is replaced.
function focusChoice() {
  const first = document.querySelector("#cells button, #quiz-choices button");
  if (first && !document.activeElement.closest("#quiz-choices, #cells")) first.focus();
  else if (first && !document.activeElement.isConnected) first.focus();
}

function renderQuiz() {
  const practice = state.practice;
  view.quiz.hidden = !practice;
  if (!practice) return;
  const said = words();
  const facts = practice.facts;
  const asks = {
    pivot: () => said.askPivot(valuesText(facts.cells)),
    successor: () => said.askSuccessor(facts.pivot),
    reversal: () => said.askReversal(valuesText(facts.exchanged)),
    done: () => "",
  };
  view.quizQuestion.replaceChildren(...withCode(asks[practice.question]()));
  const choices = [];
  if (practice.question === "pivot") choices.push(choiceButton(said.noPivotChoice, null));
  if (practice.question === "reversal") {
    for (const cells of reversalChoices(facts)) choices.push(choiceButton(valuesText(cells), cells));
  }
  view.quizChoices.replaceChildren(...choices);
  const feedback = practice.feedback.map(([key, ...values]) => (said[key] instanceof Function ? said[key](...values) : said[key]));
  view.quizFeedback.replaceChildren(...withCode(feedback.join(" ")));
}

// A refusal is said each time, even the same twice: the message is emptied first, then written anew.
function refuse(message) {
  view.cellsInput.setAttribute("aria-invalid", "true");
  view.cellsMessage.textContent = "";
  requestAnimationFrame(() => {
    view.cellsMessage.textContent = message;
  });
}

function clearRefusal() {
  view.cellsInput.removeAttribute("aria-invalid");
  view.cellsMessage.textContent = "";
}

// Back to the cells as last set, the entry field with them, and any refusal cleared.
function reset() {
  stopRun();
  if (state.practice) endPractice();
  view.cellsInput.value = valuesText(state.start);
  clearRefusal();
  show(0, true);
}

const quoted = (text) => (text.length > QUOTED ? `${text.slice(0, QUOTED)}…` : text);

// Four integers in int32 range, or the reason they are not.
function parseCells(text) {
  const said = words();
  const trimmed = text.trim().replace(/\u2212/g, "-");
  if (trimmed === "") return { error: said.empty };
  if (trimmed.startsWith(",")) return { error: said.leading };
  if (/,\s*,\s*$/.test(trimmed)) return { error: said.trailing };
  const fields = trimmed.replace(/,\s*$/, "").split(",").map((field) => field.trim());
  for (const field of fields) {
    if (field === "") return { error: said.missing };
    if (!/^[+-]?\d+$/.test(field)) return { error: said.notInteger(quoted(field)) };
    const value = BigInt(field);
    if (value < INT32_MIN || value > INT32_MAX) return { error: said.outside(quoted(field)) };
  }
  if (fields.length !== CELLS) return { error: said.count(fields.length) };
  return { values: fields.map(Number) };
}

function useCells(values, at, push) {
  stopRun();
  if (state.practice) endPractice();
  state.start = values;
  view.cellsInput.value = valuesText(values);
  recordTrace(values);
  show(at, push);
}

function setCells(event) {
  event.preventDefault();
  const parsed = parseCells(view.cellsInput.value);
  if (parsed.error) {
    refuse(`${parsed.error} ${words().unchanged}`);
    return;
  }
  clearRefusal();
  useCells(parsed.values, 0, true);
}

// The state the address names, or the start with the reason it names none.
function restore() {
  const fields = new URLSearchParams(location.hash.slice(1));
  const language = fields.get("lang");
  if (language === "ko" || language === "en") {
    state.chosenLanguage = true;
    if (language !== state.language) setLanguage(language);
  }
  if (!fields.has("cells") && !fields.has("at")) {
    clearRefusal();
    useCells([0, 1, 2, 3], 0, false);
    return;
  }
  const parsed = parseCells(fields.get("cells") || "");
  const at = fields.get("at") || "0";
  if (parsed.error || !/^\d{1,6}$/.test(at)) {
    useCells([0, 1, 2, 3], 0, false);
    refuse(`${parsed.error || ""} ${words().badAddress}`.trim());
    return;
  }
  clearRefusal();
  state.start = parsed.values;
  recordTrace(parsed.values);
  if (Number(at) >= state.trace.length) {
    refuse(words().badPosition(at, state.trace.length - 1));
    useCells(parsed.values, 0, false);
    return;
  }
  useCells(parsed.values, Number(at), false);
}

const SHORTCUTS = { KeyS: step, KeyB: back, KeyN: next, KeyR: toggleRun, Escape: reset };
// The arrows are no characters, so they step whether or not the single-key shortcuts are on.
const ARROWS = { ArrowRight: step, ArrowLeft: back };
function onKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return;
  const target = event.target;
  // A field, a slider or a radio button has its own use for the keys.
  if (target instanceof HTMLInputElement && (target.type === "text" || ARROWS[event.key])) return;
  const action = ARROWS[event.key] || (view.shortcuts.checked
    // By the key's place, not its letter: Shift, Caps Lock and a Korean layout give the same key.
    && (SHORTCUTS[event.code] || (event.key === "Escape" ? reset : null)));
  const button = { KeyS: view.step, KeyB: view.back, KeyN: view.next, KeyR: view.run, ArrowRight: view.step,
    ArrowLeft: view.back }[ARROWS[event.key] ? event.key : event.code];
  if (action && !(button && button.disabled)) {
    event.preventDefault();
    action();
  }
}

function showShortcuts() {
  const keys = { step: "s", back: "b", next: "n", run: "r", reset: "Escape" };
  const arrows = { step: "ArrowRight", back: "ArrowLeft" };
  for (const [id, key] of Object.entries(keys)) {
    const all = [arrows[id], view.shortcuts.checked ? key : null].filter(Boolean).join(" ");
    if (all) view[id].setAttribute("aria-keyshortcuts", all);
    else view[id].removeAttribute("aria-keyshortcuts");
  }
  byId("shortcut-keys").hidden = !view.shortcuts.checked;
}

function showSpeed() {
  view.speedValue.textContent = words().speed(Number(view.speed.value));
  if (state.timer) startRun();
}

// Every word of the page in LANGUAGE; the state shown stays.
function setLanguage(language) {
  state.language = language;
  document.documentElement.lang = language;
  document.title = words().title(data.version);
  for (const element of document.querySelectorAll("[data-t]")) {
    const key = element.dataset.t;
    element.innerHTML = language === "ko" ? KOREAN_TEXT[key].replace("@VERSION@", data.version) : englishText[key];
  }
  const other = language === "ko" ? "en" : "ko";
  view.language.lang = other;
  view.language.textContent = other === "ko" ? "한국어" : "English";
  showSpeed();
  if (state.trace.length) show(state.at);
  if (document.body.dataset.ready) checkKoreanFont();
}

// A font shows Hangul where two different syllables are drawn differently; without one, both are the same box.
function hasKoreanFont() {
  const canvas = document.createElement("canvas");
  canvas.width = 40;
  canvas.height = 20;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) return true;
  const drawn = (character) => {
    context.clearRect(0, 0, 40, 20);
    context.font = `16px ${getComputedStyle(view.listing).fontFamily}`;
    context.fillText(character, 0, 16);
    return context.getImageData(0, 0, 40, 20).data.join();
  };
  return drawn("키") !== drawn("공");
}
function checkKoreanFont() {
  view.fontNote.hidden = hasKoreanFont();
  view.fontNote.replaceChildren(...withCode(words().fontNote));
}

// The page without WebAssembly: one message, every control left disabled.
function cannotStart(message) {
  view.startError.textContent = message;
  view.startError.hidden = false;
}

function start() {
  for (const element of document.querySelectorAll("[data-t]")) englishText[element.dataset.t] = element.innerHTML;
  const preferred = (navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || ""]);
  const language = preferred.find((tag) => /^(ko|en)\b/i.test(tag));
  if (language && /^ko/i.test(language)) setLanguage("ko");
  // Set never submits the form, whatever else fails.
  view.form.addEventListener("submit", (event) => event.preventDefault());
  if (typeof WebAssembly !== "object" || typeof WebAssembly.Module !== "function") {
    cannotStart(words().noWasm);
    return;
  }
  renderCode();
  view.form.addEventListener("submit", setCells);
  view.first.addEventListener("click", firstAt);
  view.back.addEventListener("click", back);
  view.step.addEventListener("click", step);
  view.next.addEventListener("click", next);
  view.last.addEventListener("click", last);
  view.run.addEventListener("click", toggleRun);
  view.reset.addEventListener("click", reset);
  view.practice.addEventListener("click", () => (state.practice ? endPractice() : startPractice()));
  view.position.addEventListener("input", move(() => Number(view.position.value)));
  view.position.addEventListener("change", () => saveAddress(true));
  view.speed.addEventListener("input", showSpeed);
  view.shortcuts.addEventListener("change", showShortcuts);
  view.language.addEventListener("click", () => {
    state.chosenLanguage = true;
    setLanguage(state.language === "ko" ? "en" : "ko");
    saveAddress(false);
  });
  view.showHex.addEventListener("change", () => {
    view.hex.hidden = !view.showHex.checked;
    view.listing.hidden = view.showHex.checked;
    view.lineEnds.disabled = !view.showHex.checked;
    // A hidden view kept no place: it opens at its end.
    scrollListing();
  });
  // Only the listing changes: the step is not said again.
  const showListing = () => renderListing(state.trace[state.at]);
  for (const radio of document.querySelectorAll('input[name="line-end"]')) radio.addEventListener("change", showListing);
  document.addEventListener("keydown", onKey);
  window.addEventListener("resize", () => markLines(state.trace[state.at], state.trace[state.at - 1]));
  // In two columns the code's panel stays on screen as the page scrolls, and its code grows to fill it.
  window.addEventListener("scroll", fitCode, { passive: true });
  window.addEventListener("popstate", () => {
    stopRun();
    restore();
  });
  window.addEventListener("hashchange", () => {
    if (location.hash !== addressOf()) restore();
  });
  for (const id of controls) view[id].disabled = false;
  showSpeed();
  showShortcuts();
  // A phone has room for the cells, the explanation and the marked line: the why is there on request.
  const phone = matchMedia("(max-width: 40rem)");
  const fold = () => {
    byId("why-box").open = !phone.matches;
  };
  phone.addEventListener("change", fold);
  fold();
  restore();
  // After the first ordering is shown: drawing Hangul may first load a large font.
  setTimeout(checkKoreanFont, 0);
  document.body.dataset.ready = "true";
}

try {
  start();
} catch (error) {
  cannotStart(words().startFailed(error.message));
}
