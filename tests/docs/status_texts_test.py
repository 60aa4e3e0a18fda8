#!/usr/bin/env python3
"""The status and message texts of the README's status table and of the man
page are texts the program has, and every status text the window shows is
documented in both. So are the man page's other lists: why a port does not
open (the "Error" list), the context menu's items and the options, each
against the program and the README.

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
    ("Verzögerung 250 ms, eingemessen", ["Verzögerung", " %d ms", ", ", "eingemessen"], BOTH),
    ("Verzögerung 250 ms für diesen Port", ["Verzögerung", " %d ms", " für diesen Port"], BOTH),
    ("Verzögerung: wird eingemessen 23/60", ["Verzögerung", ": wird eingemessen %zu/%zu"], BOTH),
    ("Verzögerung: keine, PC nicht synchron", ["Verzögerung", ": keine", ", PC nicht synchron"], BOTH),
    ("Verzögerung: keine, PC folgt sattakt", ["Verzögerung", ": keine", ", PC folgt sattakt"], BOTH),
    ("Datum des Empfängers um 1024 Wochen korrigiert", [" · Datum des Empfängers um %d Wochen korrigiert"], BOTH),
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
    ("Nachführen beendet: Keine Berechtigung", ["Nachführen beendet: ", "Keine Berechtigung"], BOTH),
    # The tray icon's tooltip, after "sattakt: ", and "Verlauf" while keeping is off.
    ("PC-Uhr wird nachgeführt", ["PC-Uhr wird nachgeführt"], BOTH),
    ("kein GPS-Empfang", ["kein GPS-Empfang"], BOTH),
    ("GPS-Sekunde noch nicht sicher", ["GPS-Sekunde noch nicht sicher"], BOTH),
    ("Leitung voll: nicht nachgeführt", ["Leitung voll: nicht nachgeführt"], BOTH),
    ("GPS-Zeit über 12 Stunden entfernt: nicht nachgeführt",
     ["GPS-Zeit über 12 Stunden entfernt: nicht nachgeführt"], BOTH),
    ("Nachführen angehalten: Abweichung über 0,5 s", ["Nachführen angehalten: Abweichung über 0,5 s"], BOTH),
    ("Nachführen beginnt, sobald die PC-Uhr gestellt ist",
     ["Nachführen beginnt, sobald die PC-Uhr gestellt ist"], BOTH),
    ("nicht verbunden", ["nicht verbunden"], BOTH),
    ("keine Daten vom Empfänger", ["keine Daten vom Empfänger"], BOTH),
    ("Nachführen aus.", ["Nachführen aus"], BOTH),
    # The satellites window.
    ("sichtbar: 12, genutzt: 8", ["sichtbar: ", ", genutzt: "], MAN),
    # Message boxes and standard error.
    ("Schlechter Empfang, Standort ändern!", ["Schlechter Empfang, Standort ändern!"], BOTH),
    ("Die PC-Uhr konnte nicht gestellt werden!", ["Die PC-Uhr konnte nicht gestellt werden!"], BOTH),
    ("Es ist ein Fehler aufgetreten!", ["Es ist ein Fehler aufgetreten!"], BOTH),
    ("Für das Stellen ausschalten und danach wieder einschalten?",
     ["Für das Stellen ausschalten und danach wieder einschalten?"], BOTH),
    ("PC-Uhr trotzdem auf die GPS-Zeit stellen?", ["PC-Uhr trotzdem auf die GPS-Zeit stellen?"], MAN),
    ("PC-Uhr trotzdem stellen?", ["PC-Uhr trotzdem stellen?"], MAN),
    ("Der Empfänger hat seine Schaltsekunden gelernt: um -2 s stellen?",
     ["Der Empfänger hat seine Schaltsekunden gelernt: um %+lld s stellen?"], BOTH),
    ("Die PC-Uhr wird nicht mehr nachgeführt: …", ["Die PC-Uhr wird nicht mehr nachgeführt: "], BOTH),
    ("sattakt: Keine grafische Anzeige gefunden", ["sattakt: ", "Keine grafische Anzeige gefunden"], MAN),
    ("sattakt: Die grafische Anzeige :0 ist nicht erreichbar.",
     ["sattakt: ", "Die grafische Anzeige %1 ist nicht erreichbar."], MAN),
]


# Why a port does not open: each kind the program tells (PortProblem), the
# start of its item in the README's and the man page's lists, and a piece of
# the program's text for it.
PORT_PROBLEMS = [
    ("Missing", "no such device", "nicht vorhanden", "ist nicht vorhanden"),
    ("NoPermission", "no access", "keine Berechtigung", "Keine Berechtigung für %1"),
    ("Busy", "held by another program", "von einem anderen Programm belegt",
     "wird schon von einem anderen Programm benutzt"),
    ("Locked", "locked by the lock file", "durch die Sperrdatei", "eines beendeten Programms gesperrt"),
    ("NotSerial", "not a serial device", "keine serielle Schnittstelle", "ist keine serielle Schnittstelle"),
    ("Other", "anything else", "lässt sich sonst nicht öffnen", "lässt sich nicht öffnen: %2"),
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


def man_lines(source_dir):
    return [groff_text(line) for line in
            (source_dir / "packaging/linux/man/sattakt.1").read_text(encoding="utf-8").splitlines()]


def man_error_items(lines):
    """The items of the list under the status text "Error", as one line each."""
    start = next(i for i, line in enumerate(lines) if line == ".B Error")
    items, current = [], None
    for line in lines[start:]:
        if line == ".RE":
            break
        if line.startswith(".IP"):
            current = []
            items.append(current)
        elif current is not None:
            current.append(re.sub(r"^\.[A-Z]+ ", "", line))
    return [" ".join(item).replace('"', "") for item in items]


def man_tags(lines, first_line, end_prefix):
    """The .TP tags from the line starting with first_line up to one starting with end_prefix."""
    start = next(i for i, line in enumerate(lines) if line.startswith(first_line))
    tags = []
    for i in range(start + 1, len(lines) - 1):
        if lines[i].startswith(end_prefix):
            break
        if lines[i] == ".TP":
            tags.append(re.sub(r"^\.[A-Z]+ ", "", lines[i + 1]).replace('"', "").strip())
    return tags


def readme_bullets(readme, intro):
    """The items of the README's list that follows the line starting with intro."""
    lines = readme.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith(intro))
    items = []
    for line in lines[start + 1:]:
        if line.startswith("- "):
            items.append(line[2:])
        elif items and not line.startswith("  "):
            break
    return items


def check_lists(source_dir, program_text, failures):
    """The man page's "Error" list, its context menu and its options against the program and the README."""
    readme = (source_dir / "README.md").read_text(encoding="utf-8")
    lines = man_lines(source_dir)

    # Why a port does not open: every kind the program has, in both lists, with its text in the program.
    header = (source_dir / "src/platform/port_problem.h").read_text(encoding="utf-8")
    enum = re.search(r"enum class PortProblem \{(.*?)\};", header, re.S).group(1)
    kinds = [k for k in re.findall(r"^\s*(\w+),", enum, re.M) if k != "None"]
    table_kinds = [kind for kind, *_ in PORT_PROBLEMS]
    if sorted(kinds) != sorted(table_kinds):
        failures.append(f"PortProblem has {kinds}, this test's table {table_kinds}")
    man_items = man_error_items(lines)
    readme_items = readme_bullets(readme, 'A port that cannot be opened shows "Error"')
    for kind, readme_start, man_start, piece in PORT_PROBLEMS:
        if squeeze(piece) not in program_text:
            failures.append(f"port problem {kind}: the program has no text '{piece}'")
        if not any(item.startswith(man_start) for item in man_items):
            failures.append(f"man page's Error list has no item '{man_start} ...'")
        if not any(item.startswith(readme_start) for item in readme_items):
            failures.append(f"README's list of port problems has no item '{readme_start} ...'")
    if len(man_items) != len(PORT_PROBLEMS) or len(readme_items) != len(PORT_PROBLEMS):
        failures.append(f"port problems: {len(man_items)} in the man page, {len(readme_items)} in the README, "
                        f"{len(PORT_PROBLEMS)} in the program")

    # The context menu's items: those the window adds, in the man page's list and the README's paragraph.
    ui = "\n".join(path.read_text(encoding="utf-8") for path in sorted((source_dir / "src/ui").glob("*.cpp")))
    actions = re.findall(r'new QAction\(QStringLiteral\("([^"]+)"\)', ui)
    actions += re.findall(r'addSwitch\(\s*window,\s*QStringLiteral\("([^"]+)"\)', ui)
    # The time daemon's item names its way; SOCK unless SHM was chosen.
    actions = sorted(a.replace("%1", "SOCK") for a in actions)
    man_menu = sorted(man_tags(lines, "Das Kontextmenü des Fensters", ".SS"))
    if not actions or actions != man_menu:
        failures.append(f"context menu: the window has {actions}, the man page lists {man_menu}")
    paragraph = next(p for p in readme.split("\n\n") if p.startswith("A right click on the window"))
    for action in actions:
        if squeeze(f'"{action}"') not in squeeze(paragraph):
            failures.append(f"README's context menu paragraph lacks '{action}'")

    # The options: the program's table, the man page's OPTIONEN and the README's table.
    command_line = (source_dir / "src/app/command_line.cpp").read_text(encoding="utf-8")
    table = command_line[command_line.index("optionTable()"):command_line.index("qtOptionTable()")]
    program_options = sorted(re.findall(r'\{\{QStringLiteral\("([\w-]+)"\)(?:, QStringLiteral\("([\w-]+)"\))?\}',
                                        table))
    program_options = sorted(long or short for short, long in program_options)
    man_options = sorted(re.findall(r"--([\w-]+)", " ".join(man_tags(lines, ".SH OPTIONEN", ".SH"))))
    readme_rows = [line.split("|")[1] for line in readme.splitlines() if line.startswith("| `-")]
    readme_options = sorted(re.findall(r"`--([\w-]+)", " ".join(readme_rows)))
    if not program_options or not program_options == man_options == readme_options:
        failures.append(f"options: the program has {program_options}, the man page {man_options}, "
                        f"the README {readme_options}")
    return len(man_items), len(actions), len(program_options)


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
    # What the tray and "Verlauf" say of keeping's state.
    keeper = (source_dir / "src/core/clock_keeper.cpp").read_text(encoding="utf-8")
    tray = keeper[keeper.index("std::string keepingStateText("):keeper.index("std::string keepingSummary(")]
    shown += re.findall(r'return \{Light::\w+, "([^"]*)"', tray)
    shown += re.findall(r'return "([^"]*)";', tray)
    known = {squeeze(piece) for _, pieces, _ in TEXTS for piece in pieces}
    if not shown:
        failures.append("found no status texts in the window's sources")
    for text in shown:
        if squeeze(text) not in known:
            failures.append(f"the window shows '{text}', which this test's table does not name")

    problems, actions, options = check_lists(source_dir, program_text, failures)

    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print(f"{len(TEXTS)} texts: in the program, in the README ({len(readme)} rows) and the man page ({len(man)} entries); "
              f"{problems} port problems, {actions} menu items, {options} options in all three")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
