#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_plan into fuzz/corpus-plan/: small splice
plans as CSV files and .xlsx workbooks (zips of XML as a spreadsheet program
saves them: shared strings, inline strings, numbers, a rich text), good ones
and ones with bad rows, so that the fuzzer starts from both readers' paths."""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus-plan")

HEADER = ["closure", "tray", "slot", "cable_a", "fibre_a", "cable_b", "fibre_b", "type", "distance_m"]
ROWS = [
    ["C1", "1", "1", "K1", "1", "K2", "13", "", "1200"],
    ["C1", "1", "2", "K1", "2", "K2", "14", "express", "1200"],
    ["C2", "1", "1", "", "", "", "", "spare", ""],
]
BAD = [
    ["C1", "x", "1", "K1", "1", "K2", "13", "", ""],
    ["C1", "1", "1", "K1", "1", "K2", "13", "spliced", "-4"],
]


def csv(rows, sep=","):
    return "".join(sep.join(f'"{c}"' if sep in c or '"' in c else c for c in r) + "\r\n" for r in rows).encode()


def column(i):
    name = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def xlsx(rows, inline=False):
    strings = []
    xml_rows = []
    for r, row in enumerate(rows, start=1):
        cells = []
        for c, text in enumerate(row):
            ref = f"{column(c)}{r}"
            if text == "":
                continue
            if text.replace(".", "", 1).isdigit():
                cells.append(f'<c r="{ref}"><v>{text}</v></c>')
            elif inline:
                cells.append(f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>')
            else:
                if text not in strings:
                    strings.append(text)
                cells.append(f'<c r="{ref}" t="s"><v>{strings.index(text)}</v></c>')
        xml_rows.append(f'<row r="{r}">{"".join(cells)}</row>')
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    parts = {
        "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8"?><Types '
        'xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
        "xl/workbook.xml": f'<?xml version="1.0" encoding="UTF-8"?><workbook {ns} {rel}><sheets>'
        '<sheet name="Plan" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": '<?xml version="1.0" encoding="UTF-8"?><Relationships '
        'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" '
        'Target="worksheets/sheet1.xml"/></Relationships>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0" encoding="UTF-8"?><worksheet {ns}><sheetData>'
        + "".join(xml_rows) + "</sheetData></worksheet>",
    }
    if strings:
        items = "".join(f"<si><t>{s}</t></si>" if i else f"<si><r><t>{s[:1]}</t></r><r><t>{s[1:]}</t></r></si>"
                        for i, s in enumerate(strings))
        parts["xl/sharedStrings.xml"] = f'<?xml version="1.0" encoding="UTF-8"?><sst {ns}>{items}</sst>'
    path = os.path.join(OUT, "tmp.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), text, zipfile.ZIP_DEFLATED)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "plan.csv": csv([HEADER] + ROWS),
        "plan-semicolons.csv": b"\xef\xbb\xbf" + csv([HEADER] + ROWS, ";"),
        "plan-bad-rows.csv": csv([HEADER] + BAD),
        "plan-quoted.csv": b'closure,tray,slot,cable_a,fibre_a,cable_b,fibre_b\n"C\n1",1,1,"K ""1""",1,K2,2\n',
        "plan-shared.xlsx": xlsx([HEADER] + ROWS),
        "plan-inline.xlsx": xlsx([HEADER] + ROWS + BAD, inline=True),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
