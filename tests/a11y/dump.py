#!/usr/bin/python3
# Prints what a screen reader sees of one program through AT-SPI: one JSON object a line for
# each accessible object below its application (role, name, description, states, the caption
# it is labelled by, depth).
#
# usage: dump.py PID [NAME]   with NAME: presses the push button of that name instead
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


def press(acc, name):
    if acc is None:
        return False
    if acc.getRoleName() == "push button" and acc.name == name:
        action = acc.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("press", "click", "Press"):
                return action.doAction(i)
        return False
    return any(press(acc.getChildAtIndex(i), name) for i in range(acc.childCount))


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
        if len(sys.argv) > 2:
            if any(press(app.getChildAtIndex(i), sys.argv[2]) for i in range(app.childCount)):
                return 0
            print("no push button named %s" % sys.argv[2], file=sys.stderr)
            return 1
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
