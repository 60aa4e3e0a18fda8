#!/usr/bin/env python3
"""The status and message texts of the README's status table and of the man
page are texts the program has, and every status text the window shows is
documented in both.

One table below names each text as the documents write it and the string
literals the program builds it from (a port number or an offset in between).
Spaces do not count when comparing: "- - : - - " and "- -:- -" are one text.

status_texts_test.py SOURCE_DIR
"""
import pathlib
import re
import sys

# (text as documented, literals in the sources it is built from, where it must be documented)
BOTH, MAN = ("README", "man"), ("man",)
TEXTS = [
    # The port's status under the buttons.
    ("Com 3 verbunden", ["Com ", " verbunden"], BOTH),
    ("Com 3 getrennt", ["Com ", " getrennt"], BOTH),
    ("Error", ["Error"], BOTH),
    ("Ungültige Portnummer", ["Ungültige Portnummer"], BOTH),
    ("Com 3: keine Daten", ["Com ", ": keine Daten"], BOTH),
    ("Com 3: keine gültigen Daten", ["Com ", ": keine gültigen Daten"], BOTH),
    ("Com 3: keine Zeitdaten (RMC)", ["Com ", ": keine Zeitdaten (RMC)"], BOTH),
    ("Com 3: Verbindung verloren", ["Com ", ": Verbindung verloren"], BOTH),
    ("- -:- -", ["- - : - - "], BOTH),
    # The line at the bottom.
    ("PC-Uhr: noch keine GPS-Zeit", ["PC-Uhr: noch keine GPS-Zeit"], BOTH),
    ("PC-Uhr: keine GPS-Zeit", ["PC-Uhr: keine GPS-Zeit"], BOTH),
    ("PC-Uhr zu GPS: +0,412 s", ["PC-Uhr zu GPS: ", "%c%lld,%03lld s"], BOTH),
    ("PC-Uhr zu GPS: ca. +1,6 s · Leitung voll: Baudrate erhöhen",
     ["PC-Uhr zu GPS: ca. %c%lld,%lld s · Leitung voll: Baudrate erhöhen"], BOTH),
    ("Verzögerung 250 ms, eingemessen", [" · Verzögerung", " %d ms", ", ", "eingemessen"], BOTH),
    ("Verzögerung 250 ms für diesen Port", [" · Verzögerung", " %d ms", " für diesen Port"], BOTH),
    ("Verzögerung: wird eingemessen 23/60", [" · Verzögerung", ": wird eingemessen %zu/%zu"], BOTH),
    ("Verzögerung: keine, PC nicht synchron", [" · Verzögerung", ": keine", ", PC nicht synchron"], BOTH),
    ("PPS: ja (DCD), Streuung 0,04 ms", ["PPS: ja (", "DCD", "), Streuung ", " ms"], BOTH),
    ("PPS: wird geprüft", ["PPS: wird geprüft"], BOTH),
    ("PPS: nein (Puls fehlt)", ["PPS: nein (Puls fehlt)"], BOTH),
    ("PPS: nein (Streuung 1,52 ms)", ["PPS: nein (Streuung ", " ms)"], BOTH),
    ("PPS: nein (kein Sekundentakt)", ["PPS: nein (kein Sekundentakt)"], BOTH),
    ("PPS: nein (Sätze passen nicht)", ["PPS: nein (Sätze passen nicht)"], BOTH),
    ("kein PPS (Treiber meldet DCD nicht)", ["kein PPS (Treiber meldet DCD nicht)"], BOTH),
    ("kein PPS (kein Puls an DCD)", ["kein PPS (kein Puls an DCD)"], BOTH),
    ("kein PPS (DCD nicht lesbar)", ["kein PPS (DCD nicht lesbar)"], BOTH),
    ("PC-Uhr stellen: wartet auf den Sekundentakt …", ["PC-Uhr stellen: wartet auf den Sekundentakt …"], BOTH),
    ("PC-Uhr gestellt, Korrektur +0,412 s", ["PC-Uhr gestellt, Korrektur ", "%c%lld,%03lld s"], BOTH),
    # Keeping the clock, added to the line at the bottom.
    ("Nachführen an (Schwelle 20 ms)", ["Nachführen an (Schwelle %d ms)"], BOTH),
    ("nachgeführt 3x, zuletzt -0,031 s um 12:04:44",
     ["nachgeführt %dx, zuletzt %s um %02lld:%02lld:%02lld"], BOTH),
    ("angehalten: Abweichung über 0,5 s", ["angehalten: Abweichung über 0,5 s"], BOTH),
    ("Nachführen beendet", ["Nachführen beendet"], BOTH),
    # The satellites window.
    ("sichtbar: 12, genutzt: 8", ["sichtbar: ", ", genutzt: "], MAN),
    # Message boxes and standard error.
    ("Schlechter Empfang, Standort ändern!", ["Schlechter Empfang, Standort ändern!"], BOTH),
    ("Die PC-Uhr konnte nicht gestellt werden!", ["Die PC-Uhr konnte nicht gestellt werden!"], BOTH),
    ("Es ist ein Fehler aufgetreten!", ["Es ist ein Fehler aufgetreten!"], BOTH),
    ("Für das Stellen ausschalten und danach wieder einschalten?",
     ["Für das Stellen ausschalten und danach wieder einschalten?"], BOTH),
    ("PC-Uhr trotzdem auf die GPS-Zeit stellen?", ["PC-Uhr trotzdem auf die GPS-Zeit stellen?"], MAN),
    ("Die PC-Uhr wird nicht mehr nachgeführt: …", ["Die PC-Uhr wird nicht mehr nachgeführt: "], BOTH),
    ("sattakt: Keine grafische Anzeige gefunden", ["sattakt: ", "Keine grafische Anzeige gefunden"], MAN),
    ("sattakt: Die grafische Anzeige :0 ist nicht erreichbar.",
     ["sattakt: ", "Die grafische Anzeige %1 ist nicht erreichbar."], MAN),
]


def squeeze(text):
    return re.sub(r"\s+", "", text)


def literals(source_dir):
    """Every string literal of the program's sources, escapes read."""
    found = set()
    for path in sorted((source_dir / "src").rglob("*")):
        if path.suffix not in (".cpp", ".h"):
            continue
        code = path.read_text(encoding="utf-8")
        for match in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', code):
            text = match.group(1)
            text = text.replace('\\"', '"').replace("\\n", "\n").replace("\\\\", "\\")
            found.add(text)
    return found


def readme_table(source_dir):
    """The first quoted text of each row of the README's status table."""
    lines = (source_dir / "README.md").read_text(encoding="utf-8").splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| text | meaning | what to do |"))
    texts = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        quoted = re.search(r'"([^"]+)"', line.split("|")[1])
        if quoted:
            texts.append(quoted.group(1))
    return texts


def groff_text(text):
    text = text.replace("\\-", "-").replace("\\~", " ").replace("\\(dq", '"').replace("\\(bu", "")
    return re.sub(r"\\f[BIRP]", "", text)


def man_texts(source_dir):
    """The tags (.TP then .B) of the man page's status and message sections."""
    lines = (source_dir / "packaging/linux/man/sattakt.1").read_text(encoding="utf-8").splitlines()
    texts, section = [], None
    for i, line in enumerate(lines):
        if line.startswith(".SH "):
            section = line[4:].strip()
        elif section in ("STATUSTEXTE", "MELDUNGEN") and line == ".TP" and i + 1 < len(lines):
            tag = lines[i + 1]
            if tag.startswith(".B "):
                texts.append(groff_text(tag[3:].strip().strip('"')))
    return texts


def main():
    source_dir = pathlib.Path(sys.argv[1])
    program = {squeeze(text) for text in literals(source_dir)}
    program_text = "\n".join(program)
    readme = readme_table(source_dir)
    man = man_texts(source_dir)
    readme_all = squeeze((source_dir / "README.md").read_text(encoding="utf-8"))
    table = {squeeze(text): (text, pieces, where) for text, pieces, where in TEXTS}
    failures = []

    # The program has every text of the table.
    for text, pieces, _ in TEXTS:
        for piece in pieces:
            if squeeze(piece) not in program_text:
                failures.append(f"'{text}': the program has no text '{piece}'")

    # Every documented text is one of them.
    for where, texts in (("README status table", readme), ("man page", man)):
        if not texts:
            failures.append(f"{where}: no status texts found")
        for text in texts:
            if squeeze(text) not in table:
                failures.append(f"{where}: '{text}' is no text of the program (or missing from this test's table)")

    # Every text the window shows is documented where the table says.
    man_set = {squeeze(text) for text in man}
    for text, _, where in TEXTS:
        if "README" in where and squeeze(text) not in readme_all:
            failures.append(f"README does not mention '{text}'")
        if "man" in where and squeeze(text) not in man_set:
            failures.append(f"man page does not list '{text}'")

    # And the table knows every status the window sets: the literals handed to
    # Label2 and the status line's texts.
    form = (source_dir / "src/ui/form.cpp").read_text(encoding="utf-8")
    shown = re.findall(r'setCaption\(Label2,\s*(?:portStatus\()?QStringLiteral\("([^"]*)"\)', form)
    shown += re.findall(r'QStringLiteral\("( (?:verbunden|getrennt))"\)', form)
    status = (source_dir / "src/core/clock_status.cpp").read_text(encoding="utf-8")
    shown += re.findall(r'"(PC-Uhr[^"]*)"', status)
    known = {squeeze(piece) for _, pieces, _ in TEXTS for piece in pieces}
    if not shown:
        failures.append("found no status texts in the window's sources")
    for text in shown:
        if squeeze(text) not in known:
            failures.append(f"the window shows '{text}', which this test's table does not name")

    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print(f"{len(TEXTS)} texts: in the program, in the README ({len(readme)} rows) and the man page ({len(man)} entries)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
