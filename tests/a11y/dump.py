#!/usr/bin/python3
# Prints what a screen reader sees of one program through AT-SPI: one JSON object a line for
# each accessible object below its application (role, name, description, states, the caption
# it is labelled by, depth).
#
# usage: dump.py PID
import json
import sys

import pyatspi


def states(acc):
    s = acc.getState()
    return [name for name, st in (("showing", pyatspi.STATE_SHOWING), ("focusable", pyatspi.STATE_FOCUSABLE),
                                  ("enabled", pyatspi.STATE_ENABLED), ("focused", pyatspi.STATE_FOCUSED))
            if s.contains(st)]


def labelled_by(acc):
    # The caption a reader speaks for a control that names itself by its value (a combo box).
    names = []
    for rel in acc.getRelationSet():
        if rel.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [rel.getTarget(i).name for i in range(rel.getNTargets())]
    return " ".join(n for n in names if n)


def walk(acc, depth, out):
    if acc is None or depth > 40:
        return
    out.append({"depth": depth, "role": acc.getRoleName(), "name": acc.name or "",
                "description": acc.description or "", "states": states(acc), "labelledBy": labelled_by(acc)})
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    seen = []
    for app in desktop:
        if app is None:
            continue
        try:
            app_pid = app.get_process_id()
        except Exception as e:
            seen.append("%s (%s)" % (app.name, e))
            continue
        seen.append("%s (%d)" % (app.name, app_pid))
        if app_pid != pid:
            continue
        out = []
        for i in range(app.childCount):
            walk(app.getChildAtIndex(i), 0, out)
        for o in out:
            print(json.dumps(o, ensure_ascii=False))
        return 0
    print("no application of process %d on the accessibility bus, only: %s" % (pid, ", ".join(seen) or "none"),
          file=sys.stderr)
    return 1


sys.exit(main())
