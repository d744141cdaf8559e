# SPDX-FileCopyrightText: 2026 The permlist authors
# SPDX-License-Identifier: MIT
"""Instruments the step's WebAssembly module, built with its line table (-O0 -g, DWARF 4), so that
it reports each statement as it runs it: before the instruction at each statement row of the line
table (and at each loop's start), in every function of the compile unit named, it puts a call of
the module's own import `trace.statement(frame base, number)`, which leaves the operand stack as it
was; and where each function's prologue ends, another, which says a call of it has begun. It writes
the module so instrumented, without its custom (debug and name) sections, and a table of the
statements (line, column, function, address) and of each function's variables (name, frame offset,
type, scope), all read off the module's DWARF. The step's source text is never read: its line
table says what runs.

Usage: instrument_step.py --module STEP.wasm --unit next_arrangement.cpp --output TRACED.wasm
           --table TABLE.json"""

import argparse
import json
import sys
from pathlib import Path

PROBE = ("trace", "statement")

# WebAssembly sections and instructions the instrumenting reads or writes.
SECTION_CUSTOM, SECTION_IMPORT, SECTION_CODE = 0, 2, 10
LOCAL_GET, GLOBAL_GET, I32_CONST, CALL = 0x20, 0x23, 0x41, 0x10
BLOCK, LOOP, IF = 0x02, 0x03, 0x04
# Each instruction's immediates by opcode, for the instructions the step compiles to (WebAssembly 2.0):
# "u" an unsigned LEB128, "s" a signed one; blocks take a block type, float constants their bytes.
BLOCK_OPCODES = {BLOCK, LOOP, IF}
VALUE_TYPES = {0x40, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x70, 0x6F}
FLOAT_CONSTANTS = {0x43: 4, 0x44: 8}
IMMEDIATES = {0x0C: "u", 0x0D: "u", 0x10: "u", 0x11: "uu", 0x20: "u", 0x21: "u", 0x22: "u", 0x23: "u", 0x24: "u",
              0x25: "u", 0x26: "u", 0x3F: "u", 0x40: "u", 0x41: "s", 0x42: "s", 0xD0: "u", 0xD2: "u"}
IMMEDIATES.update({opcode: "uu" for opcode in range(0x28, 0x3F)})
PREFIXED_IMMEDIATES = {8: "uu", 9: "u", 10: "uu", 11: "u", 12: "uu", 13: "u", 14: "uu", 15: "u", 16: "u", 17: "u"}

# DWARF 4 tags, attributes, forms and line-program opcodes (DWARF 4, sections 7.5 and 6.2).
TAG_COMPILE_UNIT, TAG_SUBPROGRAM, TAG_FORMAL_PARAMETER, TAG_VARIABLE = 0x11, 0x2E, 0x05, 0x34
TAG_LEXICAL_BLOCK, TAG_BASE_TYPE, TAG_POINTER_TYPE = 0x0B, 0x24, 0x0F
TAG_TRANSPARENT = {0x26, 0x16, 0x35}  # const, typedef, volatile: the type they qualify
AT_NAME, AT_LOW_PC, AT_HIGH_PC, AT_FRAME_BASE, AT_LOCATION = 0x03, 0x11, 0x12, 0x40, 0x02
AT_TYPE, AT_DECL_LINE, AT_RANGES, AT_SPECIFICATION, AT_ABSTRACT_ORIGIN = 0x49, 0x3B, 0x55, 0x47, 0x31
AT_STMT_LIST, AT_BYTE_SIZE, AT_ENCODING = 0x10, 0x0B, 0x3E
ENCODING_BOOLEAN, ENCODING_SIGNED, ENCODING_SIGNED_CHAR, ENCODING_UNSIGNED, ENCODING_UNSIGNED_CHAR = 2, 5, 6, 7, 8
OP_FBREG, OP_WASM_LOCATION = 0x91, 0xED
WASM_LOCAL, WASM_GLOBAL, WASM_GLOBAL_U32 = 0, 1, 3


class InstrumentError(Exception):
    """A module the instrumenting cannot read as the step's module with its line table."""


class Reader:
    """Little-endian fixed-width and LEB128 integers and strings off a byte string, from a position."""

    def __init__(self, data, position=0):
        self.data = data
        self.position = position

    def fixed(self, size, signed=False):
        value = int.from_bytes(self.data[self.position:self.position + size], "little", signed=signed)
        self.position += size
        return value

    def leb128(self, signed):
        value = shift = 0
        while True:
            byte = self.data[self.position]
            self.position += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return value - (1 << shift) if signed and byte & 0x40 else value

    def uleb(self):
        return self.leb128(signed=False)

    def sleb(self):
        return self.leb128(signed=True)

    def take(self, size):
        self.position += size
        return self.data[self.position - size:self.position]

    def cstring(self):
        end = self.data.index(b"\0", self.position)
        text = self.data[self.position:end].decode("utf-8")
        self.position = end + 1
        return text

    def name(self):
        return self.take(self.uleb()).decode("utf-8")


def instructions(module, start, end):
    """The opcode at each instruction's offset in the body from START to END (past its locals), and
    the offsets just inside each loop, where every turn of the loop begins."""
    reader = Reader(module, start)
    for _ in range(reader.uleb()):
        reader.uleb()
        reader.fixed(1)
    boundaries, loop_starts = {}, []
    while reader.position < end:
        offset = reader.position
        boundaries[offset] = opcode = reader.fixed(1)
        if opcode in BLOCK_OPCODES:
            if module[reader.position] in VALUE_TYPES:
                reader.position += 1
            else:
                reader.sleb()
            if opcode == LOOP:
                loop_starts.append(reader.position)
        elif opcode == 0x0E:
            for _ in range(reader.uleb() + 1):
                reader.uleb()
        elif opcode == 0x1C:
            reader.take(reader.uleb())
        elif opcode in FLOAT_CONSTANTS:
            reader.position += FLOAT_CONSTANTS[opcode]
        elif opcode == 0xFC:
            for _ in PREFIXED_IMMEDIATES.get(reader.uleb(), ""):
                reader.uleb()
        else:
            for kind in IMMEDIATES.get(opcode, ""):
                _ = reader.uleb() if kind == "u" else reader.sleb()
    return boundaries, loop_starts


def uleb(value):
    encoded = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        encoded.append(byte | (0x80 if value else 0))
        if not value:
            return bytes(encoded)


def sleb(value):
    encoded = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        done = (value == 0 and not byte & 0x40) or (value == -1 and byte & 0x40)
        encoded.append(byte | (0 if done else 0x80))
        if done:
            return bytes(encoded)


def sections(module):
    """The module's sections in order, as (id, custom name or None, payload start, payload end)."""
    if module[:8] != b"\0asm\1\0\0\0":
        raise InstrumentError("not a WebAssembly module of version 1")
    reader = Reader(module, 8)
    found = []
    while reader.position < len(module):
        section = reader.fixed(1)
        size = reader.uleb()
        start = reader.position
        name = Reader(module, start).name() if section == SECTION_CUSTOM else None
        found.append((section, name, start, start + size))
        reader.position = start + size
    return found


def probe_index(module, section_list):
    """The function index of the probe the module imports."""
    imports = [(start, end) for section, _, start, end in section_list if section == SECTION_IMPORT]
    if not imports:
        raise InstrumentError("the module imports nothing, so it has no trace.statement to call")
    reader = Reader(module, imports[0][0])
    functions = 0
    for _ in range(reader.uleb()):
        place, field, kind = reader.name(), reader.name(), reader.fixed(1)
        if kind == 0:
            if (place, field) == PROBE:
                return functions
            functions += 1
            reader.uleb()
        elif kind == 1:
            reader.fixed(1)
            limits(reader)
        elif kind == 2:
            limits(reader)
        else:
            reader.position += 2
    raise InstrumentError("the module does not import trace.statement")


def limits(reader):
    flags = reader.fixed(1)
    reader.uleb()
    if flags & 1:
        reader.uleb()


# What a form's value takes, for the forms clang writes in DWARF 4.
FIXED_FORMS = {0x01: 4, 0x0B: 1, 0x05: 2, 0x06: 4, 0x07: 8, 0x0C: 1, 0x0E: 4, 0x11: 1, 0x12: 2, 0x13: 4,
               0x14: 8, 0x17: 4, 0x19: 0, 0x10: 4}
BLOCK_FORMS = {0x0A: 1, 0x03: 2, 0x04: 4}
FORM_STRING, FORM_STRP, FORM_SDATA, FORM_UDATA, FORM_REF_UDATA = 0x08, 0x0E, 0x0D, 0x0F, 0x15
FORM_EXPRLOC, FORM_BLOCK = 0x18, 0x09
REFERENCE_FORMS = {0x11, 0x12, 0x13, 0x14, 0x15}
CONSTANT_FORMS = {0x0B, 0x05, 0x06, 0x07, FORM_SDATA, FORM_UDATA}


def form_value(reader, form, strings):
    if form == FORM_STRING:
        return reader.cstring()
    if form == FORM_STRP:
        return Reader(strings, reader.fixed(4)).cstring()
    if form == FORM_SDATA:
        return reader.sleb()
    if form in (FORM_UDATA, FORM_REF_UDATA):
        return reader.uleb()
    if form in (FORM_EXPRLOC, FORM_BLOCK):
        return reader.take(reader.uleb())
    if form in BLOCK_FORMS:
        return reader.take(reader.fixed(BLOCK_FORMS[form]))
    if form in FIXED_FORMS:
        return reader.fixed(FIXED_FORMS[form]) if FIXED_FORMS[form] else True
    raise InstrumentError(f"the debug information has a form the instrumenting cannot read: {form:#x}")


class Entry:
    """One debugging information entry: its tag, attributes and children."""

    def __init__(self, offset, tag):
        self.offset = offset
        self.tag = tag
        self.attributes = {}
        self.forms = {}
        self.children = []


def abbreviations(data, offset):
    reader = Reader(data, offset)
    table = {}
    while code := reader.uleb():
        tag = reader.uleb()
        has_children = reader.fixed(1)
        attributes = []
        while True:
            attribute, form = reader.uleb(), reader.uleb()
            if not attribute and not form:
                break
            attributes.append((attribute, form))
        table[code] = (tag, has_children, attributes)
    return table


def units(info, abbrev, strings):
    """Each compile unit's tree of entries, with every entry by its offset in .debug_info."""
    reader = Reader(info)
    found = []
    by_offset = {}
    while reader.position < len(info):
        start = reader.position
        length = reader.fixed(4)
        end = reader.position + length
        version = reader.fixed(2)
        if version != 4:
            raise InstrumentError(f"the debug information is DWARF {version}, not the DWARF 4 it is built with")
        table = abbreviations(abbrev, reader.fixed(4))
        if reader.fixed(1) != 4:
            raise InstrumentError("the debug information's addresses are not 4 bytes")
        parents = []
        root = None
        while reader.position < end:
            offset = reader.position - start
            code = reader.uleb()
            if not code:
                parents.pop()
                continue
            tag, has_children, attributes = table[code]
            entry = Entry(start + offset, tag)
            for attribute, form in attributes:
                value = form_value(reader, form, strings)
                # A reference within the unit is counted from the unit's start.
                entry.attributes[attribute] = value + start if form in REFERENCE_FORMS else value
                entry.forms[attribute] = form
            by_offset[entry.offset] = entry
            if parents:
                parents[-1].children.append(entry)
            else:
                root = entry
            if has_children:
                parents.append(entry)
        found.append(root)
        reader.position = end
    return found, by_offset


def address_ranges(entry, ranges):
    """The [low, high) address ranges an entry covers, or None where it names none."""
    if AT_LOW_PC in entry.attributes and AT_HIGH_PC in entry.attributes:
        low = entry.attributes[AT_LOW_PC]
        high = entry.attributes[AT_HIGH_PC]
        return [(low, low + high if entry.forms[AT_HIGH_PC] in CONSTANT_FORMS else high)]
    if AT_RANGES in entry.attributes:
        reader = Reader(ranges, entry.attributes[AT_RANGES])
        found = []
        while True:
            low, high = reader.fixed(4), reader.fixed(4)
            if not low and not high:
                return found
            found.append((low, high))
    return None


def frame_base(expression):
    """The instruction that pushes a function's frame base, encoded: local.get or global.get of its
    index, or i32.const 0 for a function without one, which has no variable in a frame either."""
    if expression is None:
        return bytes([I32_CONST]) + sleb(0)
    reader = Reader(expression)
    if reader.fixed(1) != OP_WASM_LOCATION:
        raise InstrumentError("a function's frame base is no WebAssembly location")
    kind = reader.uleb()
    index = reader.fixed(4) if kind == WASM_GLOBAL_U32 else reader.uleb()
    if kind == WASM_LOCAL:
        return bytes([LOCAL_GET]) + uleb(index)
    if kind in (WASM_GLOBAL, WASM_GLOBAL_U32):
        return bytes([GLOBAL_GET]) + uleb(index)
    raise InstrumentError(f"a function's frame base is a WebAssembly location of kind {kind}")


def value_kind(entry, by_offset):
    """How the page reads a variable of this type: "bool", "pointer", "int8" to "int32", "uint8" to
    "uint32", or None where it cannot."""
    while entry is not None and entry.tag in TAG_TRANSPARENT:
        entry = by_offset.get(entry.attributes.get(AT_TYPE))
    if entry is None:
        return None
    if entry.tag == TAG_POINTER_TYPE:
        return "pointer"
    if entry.tag == TAG_BASE_TYPE:
        encoding, size = entry.attributes.get(AT_ENCODING), entry.attributes.get(AT_BYTE_SIZE)
        if encoding == ENCODING_BOOLEAN:
            return "bool"
        if size in (1, 2, 4) and encoding in (ENCODING_SIGNED, ENCODING_SIGNED_CHAR):
            return f"int{size * 8}"
        if size in (1, 2, 4) and encoding in (ENCODING_UNSIGNED, ENCODING_UNSIGNED_CHAR):
            return f"uint{size * 8}"
    return None


def entry_name(entry, by_offset):
    while entry is not None:
        if AT_NAME in entry.attributes:
            return entry.attributes[AT_NAME]
        entry = by_offset.get(entry.attributes.get(AT_SPECIFICATION, entry.attributes.get(AT_ABSTRACT_ORIGIN)))
    return None


def variables(function, by_offset, ranges):
    """The parameters and variables of a function that live in its frame, in declaration order, each
    with the address ranges of the block that holds it (None: the whole function)."""
    found = []

    def visit(entry, scope):
        for child in entry.children:
            if child.tag in (TAG_FORMAL_PARAMETER, TAG_VARIABLE):
                location = child.attributes.get(AT_LOCATION)
                if isinstance(location, bytes) and location[:1] == bytes([OP_FBREG]):
                    found.append({"name": entry_name(child, by_offset) or "?", "offset": Reader(location, 1).sleb(),
                                  "kind": value_kind(by_offset.get(child.attributes.get(AT_TYPE)), by_offset),
                                  "declLine": child.attributes.get(AT_DECL_LINE, 0), "scope": scope,
                                  "parameter": child.tag == TAG_FORMAL_PARAMETER})
            elif child.tag == TAG_LEXICAL_BLOCK:
                visit(child, address_ranges(child, ranges))

    visit(function, None)
    return found


def line_rows(line, offset):
    """The rows of the line program at OFFSET: (address, file, line, column, is_stmt, prologue_end)."""
    reader = Reader(line, offset)
    end = reader.fixed(4) + reader.position
    version = reader.fixed(2)
    if version != 4:
        raise InstrumentError(f"the line table is DWARF {version}, not the DWARF 4 it is built with")
    header_end = reader.fixed(4) + reader.position
    minimum_length = reader.fixed(1)
    reader.fixed(1)
    default_is_stmt = reader.fixed(1)
    line_base = reader.fixed(1, signed=True)
    line_range = reader.fixed(1)
    opcode_base = reader.fixed(1)
    lengths = [reader.fixed(1) for _ in range(opcode_base - 1)]
    directories = [""]
    while directory := reader.cstring():
        directories.append(directory)
    files = [None]
    while name := reader.cstring():
        directory = reader.uleb()
        reader.uleb()
        reader.uleb()
        files.append(f"{directories[directory]}/{name}" if directories[directory] else name)
    reader.position = header_end
    rows = []
    while reader.position < end:
        address, file, row_line, column, is_stmt, prologue_end = 0, 1, 1, 0, bool(default_is_stmt), False
        while True:
            opcode = reader.fixed(1)
            if opcode >= opcode_base:
                adjusted = opcode - opcode_base
                address += (adjusted // line_range) * minimum_length
                row_line += line_base + adjusted % line_range
                rows.append((address, files[file], row_line, column, is_stmt, prologue_end))
                prologue_end = False
            elif opcode == 0:
                size = reader.uleb()
                after = reader.position + size
                extended = reader.fixed(1)
                if extended == 1:
                    rows.append((address, None, row_line, column, is_stmt, False))
                    reader.position = after
                    break
                if extended == 2:
                    address = reader.fixed(4)
                reader.position = after
            elif opcode == 1:
                rows.append((address, files[file], row_line, column, is_stmt, prologue_end))
                prologue_end = False
            elif opcode == 2:
                address += reader.uleb() * minimum_length
            elif opcode == 3:
                row_line += reader.sleb()
            elif opcode == 4:
                file = reader.uleb()
            elif opcode == 5:
                column = reader.uleb()
            elif opcode == 6:
                is_stmt = not is_stmt
            elif opcode == 8:
                address += ((255 - opcode_base) // line_range) * minimum_length
            elif opcode == 9:
                address += reader.fixed(2)
            elif opcode == 10:
                prologue_end = True
            else:
                for _ in range(lengths[opcode - 1]):
                    reader.uleb()
    return rows


def statements(rows, functions, unit_name, bodies):
    """The statements to report in each traced function, from its prologue's end on: each statement row
    of the unit's own source (the last row at an address says what runs there), and each loop's start,
    with the row that holds it, so that every test of a loop is seen, its last one too; and where each
    function's prologue ends, which each call passes once."""
    own = [row for row in rows if row[1] is not None and row[1].endswith(unit_name)]
    found = {}
    entries = {}
    for index, function in enumerate(functions):
        low, high = function["range"]
        inside = [row for row in own if low <= row[0] < high]
        at = {row[0]: row for row in inside if row[4] and row[2]}
        ends = [row[0] for row in inside if row[5]]
        first = ends[0] if ends else min(at, default=low)
        entries[index] = first
        boundaries, loop_starts = next(((b, s) for b, s in bodies if b and low <= min(b) < high), ({}, []))
        for start in loop_starts:
            holding = [row for row in inside if row[0] <= start]
            if holding and holding[-1][2] and start not in at:
                at[start] = holding[-1]
        order = sorted(boundaries)
        for address, row in sorted(at.items()):
            if address < first:
                continue
            if address not in boundaries:
                raise InstrumentError(f"the line table names an address inside an instruction: {address}")
            # A statement that opens blocks or a loop runs inside them: its probe goes in, so that it
            # is reported once on the way in, not again at the loop's start. (Never past an `if`,
            # inside which it would run only on one branch.)
            while boundaries[address] in (BLOCK, LOOP) and address != order[-1]:
                address = order[order.index(address) + 1]
            found[address] = {"address": address, "line": row[2], "column": row[3], "function": index}
    return [found[address] for address in sorted(found)], entries


def instrument(module, unit_name):
    """The instrumented module and the table of its statements and functions."""
    section_list = sections(module)
    custom = {name: module[start:end][len(uleb(len(name.encode()))) + len(name.encode()):]
              for section, name, start, end in section_list if section == SECTION_CUSTOM}
    for needed in (".debug_info", ".debug_abbrev", ".debug_line"):
        if needed not in custom:
            raise InstrumentError(f"the module has no {needed} section: build it with -g")
    probe = probe_index(module, section_list)
    roots, by_offset = units(custom[".debug_info"], custom[".debug_abbrev"], custom.get(".debug_str", b""))
    unit = [root for root in roots if root.tag == TAG_COMPILE_UNIT and str(root.attributes.get(AT_NAME)).endswith(unit_name)]
    if len(unit) != 1:
        raise InstrumentError(f"the module's debug information has {len(unit)} compile units named {unit_name}, not one")
    ranges = custom.get(".debug_ranges", b"")
    functions = []

    def collect(entry):
        for child in entry.children:
            if child.tag == TAG_SUBPROGRAM and AT_LOW_PC in child.attributes:
                functions.append({"name": entry_name(child, by_offset) or "?",
                                  "range": address_ranges(child, ranges)[0],
                                  "frameBase": frame_base(child.attributes.get(AT_FRAME_BASE)),
                                  "variables": variables(child, by_offset, ranges)})
            collect(child)

    collect(unit[0])
    if not functions:
        raise InstrumentError(f"{unit_name} has no function with code in the module")
    code = [(start, end) for section, _, start, end in section_list if section == SECTION_CODE][0]
    spans = function_bodies(module, code[0])
    # Addresses in the line table count from the code section's start.
    bodies = [({offset - code[0]: opcode for offset, opcode in boundaries.items()},
               [offset - code[0] for offset in loop_starts])
              for boundaries, loop_starts in (instructions(module, start, end) for start, end in spans)]
    rows = line_rows(custom[".debug_line"], unit[0].attributes.get(AT_STMT_LIST, 0))
    listed, entries = statements(rows, functions, unit_name, bodies)
    # Statement N is reported as N + 1; a call of function F, where its prologue ends, as -(F + 1).
    probes = {}
    reports = [(entries[index], index, -(index + 1)) for index in entries]
    reports += [(statement["address"], statement["function"], number + 1) for number, statement in enumerate(listed)]
    for address, function, report in reports:
        probes[code[0] + address] = probes.get(code[0] + address, b"") + functions[function]["frameBase"] \
            + bytes([I32_CONST]) + sleb(report) + bytes([CALL]) + uleb(probe)
    output = instrumented(module, section_list, spans, probes)
    table = {
        "functions": [{"name": function["name"], "variables": [
            {key: variable[key] for key in ("name", "offset", "kind", "declLine", "parameter")}
            | {"scope": variable["scope"] and [list(span) for span in variable["scope"]]}
            for variable in function["variables"]]} for function in functions],
        "statements": [{"line": statement["line"], "column": statement["column"], "function": statement["function"],
                        "address": statement["address"]} for statement in listed],
    }
    return output, table


def function_bodies(module, code_start):
    """Where each function's body lies, past its size, in the code section that starts at CODE_START."""
    reader = Reader(module, code_start)
    spans = []
    for _ in range(reader.uleb()):
        size = reader.uleb()
        spans.append((reader.position, reader.position + size))
        reader.position += size
    return spans


def instrumented(module, section_list, spans, probes):
    """The module with each of PROBES (bytes by the module's offset) put before the byte there, its
    function bodies and code section grown to hold them, and no custom section. No branch in
    WebAssembly names an offset, so nothing else moves."""
    encoded = [uleb(len(spans))]
    for start, end in spans:
        body = bytearray()
        for position in range(start, end):
            body += probes.get(position, b"") + module[position:position + 1]
        encoded.append(uleb(len(body)) + bytes(body))
    code = b"".join(encoded)
    output = bytearray(module[:8])
    for section, _, start, end in section_list:
        if section != SECTION_CUSTOM:
            payload = code if section == SECTION_CODE else module[start:end]
            output += bytes([section]) + uleb(len(payload)) + payload
    return bytes(output)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for option in ("--module", "--unit", "--output", "--table"):
        parser.add_argument(option, required=True)
    arguments = parser.parse_args()
    try:
        module, table = instrument(Path(arguments.module).read_bytes(), arguments.unit)
    except (InstrumentError, IndexError, KeyError, UnicodeDecodeError) as error:
        sys.exit(f"instrument_step.py: {arguments.module}: {error}")
    Path(arguments.output).write_bytes(module)
    Path(arguments.table).write_text(json.dumps(table, sort_keys=True, indent=1) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
