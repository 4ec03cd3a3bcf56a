#!/usr/bin/python3
"""qmllint over every QML file of the program and its tools; any warning fails the test.

    qml_lint.py ROOT BUILD QMLLINT QMLTYPEREGISTRAR
        lints the QML under ROOT/lib, ROOT/host and ROOT/tools with Qt's two tools

The QML modules qt_add_qml_module builds describe themselves (qmldir and qmltypes under
BUILD/qml). The style module Nembra.Style is registered by hand in lib/core/ui/ui_engine.cpp, so
no build step describes it: its description is made here from the same registrations and the
moc data of the classes they name, so that a binding to a theme property that does not exist
is a warning like any other. Which warnings count is set in ROOT/.qmllint.ini, with one
narrowing here: unqualified access is only information there, because Qt 6.4's qmllint reports
each use of a file's own id inside a Component or a delegate, which QML resolves. Here every
other unqualified access (a context property, a name found by looking up through the parents)
still fails the test.
"""

import json
import pathlib
import re
import subprocess
import sys

REGISTRATION = re.compile(
    r'qmlRegister(SingletonType|Type)<(\w+)>\(\s*kUri,\s*(\d+),\s*(\d+),\s*"(\w+)"')


def style_registrations(root):
    """(class, QML name, is singleton) for each type ui_engine.cpp registers, and the URI."""
    source = (root / "lib/core/ui/ui_engine.cpp").read_text(encoding="utf-8")
    declared = re.search(r'constexpr auto kUri = "([\w.]+)"', source)
    if not declared:
        return None, []
    uri = declared.group(1)
    types = [(cls, name, kind == "SingletonType")
             for kind, cls, _, _, name in REGISTRATION.findall(source)]
    return uri, types


def open_maps_as_var(cls):
    """The theme's colour and size maps are QQmlPropertyMaps whose keys are made at run time;
    the linter cannot check keys it does not know, so it sees them as plain values."""
    for prop in cls.get("properties", []):
        if prop["type"] in ("QQmlPropertyMap*", "QQmlPropertyMap"):
            prop["type"] = "QVariant"


def describe_style_module(root, build, registrar, out_root):
    """Writes qmldir and qmltypes of the hand-registered style module under out_root."""
    uri, types = style_registrations(root)
    if not types:
        return  # registered declaratively: the build describes the module itself
    metatypes = json.loads(
        next((build / "lib/meta_types").glob("qt6app_core_ui_*_metatypes.json")).read_text())
    wanted = {cls: (name, singleton) for cls, name, singleton in types}
    for entry in metatypes:
        for cls in entry.get("classes", []):
            if cls["className"] in wanted:
                name, singleton = wanted.pop(cls["className"])
                open_maps_as_var(cls)
                infos = cls.setdefault("classInfos", [])
                infos.append({"name": "QML.Element", "value": name})
                if singleton:
                    infos.append({"name": "QML.Singleton", "value": "true"})
    if wanted:
        sys.exit(f"no moc data for {', '.join(wanted)}")

    module_dir = out_root / uri.replace(".", "/")
    module_dir.mkdir(parents=True, exist_ok=True)
    marked = module_dir / "metatypes.json"
    marked.write_text(json.dumps(metatypes))
    foreign = (build / "lib/qmltypes/app_core_ui_foreign_types.txt").read_text().strip()
    subprocess.run([registrar, "--generate-qmltypes=" + str(module_dir / "style.qmltypes"),
                    "--import-name=" + uri, "--major-version=1", "--minor-version=0", foreign,
                    "-o", str(module_dir / "registrations.cpp"), str(marked)], check=True)
    (module_dir / "qmldir").write_text(
        f"module {uri}\ntypeinfo style.qmltypes\nimport QtQuick\n")


def reports(output):
    """The warnings of qmllint's JSON output, one document per file it linted."""
    decoder, at, found = json.JSONDecoder(), 0, []
    while at < len(output):
        while at < len(output) and output[at].isspace():
            at += 1
        if at == len(output):
            break
        document, at = decoder.raw_decode(output, at)
        for file in document["files"]:
            found += [(file["filename"], warning) for warning in file["warnings"]]
    return found


def names_own_id(filename, warning):
    """Whether an unqualified access names an id declared in the same file."""
    source = pathlib.Path(filename).read_text(encoding="utf-8")
    line = source.split("\n")[warning["line"] - 1]
    name = re.match(r"\w*", line[warning["column"] - 1:]).group(0)
    return bool(name) and re.search(r"\bid:\s*" + name + r"\b", source) is not None


def fails(filename, warning):
    if warning["message"] == "Unqualified access":
        return not names_own_id(filename, warning)
    return warning["type"] == "warning"


def main():
    root, build = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
    qmllint, registrar = sys.argv[3], sys.argv[4]
    described = build / "qmllint"
    describe_style_module(root, build, registrar, described)
    files = sorted(str(path) for folder in ("lib", "host", "tools")
                   for path in (root / folder).rglob("*.qml"))
    lint = subprocess.run([qmllint, "--json", "-", "-I", str(build / "qml"), "-I", str(described),
                           *files], capture_output=True, text=True)
    if not lint.stdout.strip():
        sys.exit(lint.stderr or f"qmllint ended with {lint.returncode} and no report")
    failing = [(name, warning) for name, warning in reports(lint.stdout) if fails(name, warning)]
    for name, warning in failing:
        print(f"{name}:{warning.get('line', 0)}:{warning.get('column', 0)}: "
              f"{warning['message']}")
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
