#!/usr/bin/python3
"""The data file as LibreOffice Calc shows it, and Calc holding it.

Saves patients with save_pair (the program's own writer) under a UTF-8 and a Latin-1
locale, has Calc (headless, its profile in the check's own folder) import each data file as
a user's Calc opens it (semicolons, the locale's character set) and write it as a flat
OpenDocument file, and reads the cells back: every name and comment cell is text as typed
(with one space in front where the text began like a formula), never a formula. Then Calc
holds a saved file open: a save must fail and leave the old pair, and succeed once the
lock is gone.
    calc_check.py SAVE_PAIR WITH_LOCALE
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from checks import check, finish

TABLE = "{urn:oasis:names:tc:opendocument:xmlns:table:1.0}"
TEXT = "{urn:oasis:names:tc:opendocument:xmlns:text:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"

save_pair, with_locale = (os.path.abspath(a) for a in sys.argv[1:3])
workdir = tempfile.mkdtemp(prefix="zelvaro-calc-")
soffice = shutil.which("soffice")


def paragraph_text(p):
    """A cell paragraph's text with ODF's space elements (<text:s text:c="n"/>) put back."""
    out = p.text or ""
    for child in p:
        if child.tag == TEXT + "s":
            out += " " * int(child.get(TEXT + "c", "1"))
        elif child.tag == TEXT + "tab":
            out += "\t"
        else:
            out += paragraph_text(child)
        out += child.tail or ""
    return out


def cells(fods):
    """Rows of (text, value type, formula) as Calc holds them."""
    rows = []
    for row in ET.parse(fods).getroot().iter(TABLE + "table-row"):
        found = []
        for cell in row.iter(TABLE + "table-cell"):
            text = "\n".join(paragraph_text(p) for p in cell.findall(TEXT + "p"))
            found.append((text, cell.get(OFFICE + "value-type"), cell.get(TABLE + "formula")))
        while found and found[-1] == ("", None, None):
            found.pop()
        rows.append(found)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def env_for(folder):
    return dict(os.environ, HOME=f"{folder}/home", TMPDIR=folder)


def open_in_calc(folder, locale):
    """Calc's import of the folder's data file, as a user's Calc with this locale opens it:
    in the system's character set, or as UTF-8 where the file starts with a byte-order mark
    (Calc's import dialog detects it; its filter options, used here, take a character set)."""
    with open(f"{folder}/TinnitusDaten.csv", "rb") as data:
        charset = "76" if data.read(3) == b"\xef\xbb\xbf" else "SYSTEM"
    subprocess.run([with_locale, locale, soffice, "--headless", "--norestore",
                    f"--infilter=CSV:59,34,{charset},1", "--convert-to", "fods", "--outdir",
                    f"{folder}/calc", f"{folder}/TinnitusDaten.csv"],
                   env=env_for(folder), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120)
    return cells(f"{folder}/calc/TinnitusDaten.fods")


def shown(typed):
    """A typed cell as the data file has it: a space in front where it looks like a formula."""
    return " " + typed if typed[:1] in "=+-@" or typed[:2] in ('"=', '"+', '"-', '"@') else typed


COMMENT = ["=> rechts besser", "- seit 2019", "+49 30 1234", "@SUM(1)", "x = 1 + 1", "Ärger;=2*3"]
CASES = [  # locale, first name, last name, comment lines
    ("C.UTF-8", "=2*3", "Müller-Lüdenscheidt", COMMENT),
    ("C.UTF-8", "Ayşe", "Yılmaz", ["+ Tinnitus seit 2019"]),
    ("de_DE.ISO-8859-1", "Jürgen", "Weiß", ["-5 dB links", "Straße"]),
    # Latin-1 lacks these: the file is UTF-8 with a byte-order mark, which Calc follows.
    ("de_DE.ISO-8859-1", "Łukasz Wójcik", "Dvořák", ["=ş"]),
]


def main():
    if soffice is None:
        check("LibreOffice Calc is installed (Debian package libreoffice-calc-nogui)", False)
        return
    for number, (locale, first, last, comment) in enumerate(CASES):
        folder = f"{workdir}/case{number}"
        os.makedirs(folder)
        saved = subprocess.run([with_locale, locale, save_pair, first, last, "\n".join(comment)],
                               cwd=folder, capture_output=True, text=True)
        check(f"{locale}: {first} {last} saved", saved.returncode == 0, saved.stderr.strip())
        rows = open_in_calc(folder, locale)
        formulas = [c for row in rows for c in row if c[2]]
        check(f"{locale}: {first} {last}: no formula in Calc", not formulas, str(formulas))
        check(f"{locale}: the first name reads {shown(first)!r}",
              rows[0] == [("Vorname", "string", None), (shown(first), "string", None)],
              str(rows[0]))
        check(f"{locale}: the last name reads {shown(last)!r}",
              rows[1][1:2] == [(shown(last), "string", None)], str(rows[1]))
        first_line, *more = comment
        typed = [[shown(c) for c in line.split(";")] for line in [first_line, *more]]
        got = [[c[0] for c in row] for row in rows[12:12 + len(comment)]]
        check(f"{locale}: the comment reads as typed", got[0][1:] == typed[0]
              and got[1:] == typed[1:] and rows[12][0][0] == "Kommentar", str(rows[12:]))
    german_calc(f"{workdir}/german")
    holding(f"{workdir}/held")


# Settings in the record's order, as save_pair takes them, and the data file's rows of them.
SETTINGS = ["4000.0", "6000.0", "0.29", "0.37", "0.029", "0.005", "1230.0", "300.0", "19990.0",
            "12000.0"]
ROWS = {2: "4000.0", 3: "0.29", 4: "0.029", 5: "1230.0", 6: "19990.0",
        7: "6000.0", 8: "0.37", 9: "0.005", 10: "300.0", 11: "12000.0"}


def values(fods):
    """Each row's second cell: (value type, value) as Calc holds it."""
    found = []
    for row in ET.parse(fods).getroot().iter(TABLE + "table-row"):
        row_cells = list(row.iter(TABLE + "table-cell"))
        second = row_cells[1] if len(row_cells) > 1 else None
        found.append((None, None) if second is None else
                     (second.get(OFFICE + "value-type"), second.get(OFFICE + "value")))
    return found


def german_calc(folder):
    """The README's recipe: a German Calc imports the data file with the column language
    English (USA) (filter option 6: 1033), so that the point is the decimal separator, and
    reads every number exactly. Calc's plain German import is shown beside it."""
    os.makedirs(folder)
    saved = subprocess.run([with_locale, "de_DE.UTF-8", save_pair, "Erika", "Muster", "", *SETTINGS],
                           cwd=folder, capture_output=True, text=True)
    check("de_DE.UTF-8: saved with settings", saved.returncode == 0, saved.stderr.strip())
    for options, name in (("CSV:59,34,76,1,,1033", "recipe"), ("CSV:59,34,76,1", "plain")):
        out = f"{folder}/{name}"
        subprocess.run([with_locale, "de_DE.UTF-8", soffice, "--headless", "--norestore",
                        f"--infilter={options}", "--convert-to", "fods", "--outdir", out,
                        f"{folder}/TinnitusDaten.csv"], env=env_for(folder),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        cells_read = values(f"{out}/TinnitusDaten.fods")
        read = {row: cells_read[row] if row < len(cells_read) else (None, None) for row in ROWS}
        if name == "plain":
            print(f"German Calc's plain import reads: " +
                  ", ".join(f"{ROWS[r]} as {v[1] if v[0] == 'float' else repr(v)}"
                            for r, v in read.items()))
            continue
        for row, text in ROWS.items():
            kind, value = read[row]
            check(f"German Calc with the recipe reads {text} as the number {text}",
                  kind == "float" and value is not None and float(value) == float(text),
                  f"{kind} {value}")


def holding(folder):
    """Calc holds the data file: the save fails and the old pair stays, until it lets go."""
    os.makedirs(folder)
    subprocess.run([save_pair, "Alt", "Patient", ""], cwd=folder, check=True)
    before = {name: open(f"{folder}/{name}", "rb").read()
              for name in ("TinnitusDaten.csv", "MeinTinnitus.wav")}
    lock = f"{folder}/.~lock.TinnitusDaten.csv#"
    calc = subprocess.Popen([soffice, "--headless", "--norestore", "--infilter=CSV:59,34,76,1",
                             f"{folder}/TinnitusDaten.csv"], env=env_for(folder),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        end = time.monotonic() + 60
        while not os.path.exists(lock) and time.monotonic() < end:
            time.sleep(0.2)
        check("Calc holds the data file (its lock file is there)", os.path.exists(lock))
        refused = subprocess.run([save_pair, "Neu", "Patient", ""], cwd=folder,
                                 capture_output=True, text=True)
        check("a save while Calc holds the file fails", refused.returncode == 1,
              refused.stderr.strip())
        check("the failure names Calc's lock file and what to do about a stale one",
              ".~lock.TinnitusDaten.csv#" in refused.stderr
              and "Sperrdatei löschen" in refused.stderr, refused.stderr.strip())
        after = {name: open(f"{folder}/{name}", "rb").read() for name in before}
        check("the old pair stays", after == before)
    finally:
        calc.terminate()
        calc.wait(30)
    # Calc ended by a signal leaves its lock file, as after a crash: stale, it still
    # refuses; deleted, as the message says, the save goes through.
    if os.path.exists(lock):
        os.remove(lock)
    saved = subprocess.run([save_pair, "Neu", "Patient", ""], cwd=folder,
                           capture_output=True, text=True)
    check("with the lock file gone the save succeeds", saved.returncode == 0,
          saved.stderr.strip())
    check("the new pair is there",
          open(f"{folder}/MeinTinnitus.wav", "rb").read() == b"Aufnahme von Neu"
          and open(f"{folder}/TinnitusDaten.csv", "rb").read().startswith(b"Vorname;Neu\n"))


try:
    main()
finally:
    subprocess.run(["rm", "-rf", workdir])
finish()
