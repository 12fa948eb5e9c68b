#!/usr/bin/python3
"""What a screen reader sees of the editor, over AT-SPI.

  a11y_client.py ask PID QUESTION...  answers each question on one line; a call
      that does not answer within 3 s ends the run with exit code 3.
      QUESTION: at|before|after:OFFSET|end:char|word|sentence|line, count, caret
  a11y_client.py listen PID FOLDER    logs the text area's text, caret and
      selection events and the application's window activations to
      FOLDER/events.log, one a line:
          insert OFFSET LENGTH TEXT (its first 40 characters, line breaks as \n)
          delete OFFSET LENGTH
          caret OFFSET
          selection
          window ROLE NAME: LABEL | LABEL...
      and keeps a copy of the text made from the text events alone: creating
      FOLDER/dump makes it write the copy to FOLDER/copy.txt.

Offsets count UTF-16 units, as Qt's bridge sends them.
"""

import json
import os
import sys
import time

import warnings

import gi

gi.require_version('Atspi', '2.0')
from gi.repository import Atspi, GLib  # noqa: E402

# get_text_at_offset is what Qt's bridge answers and what Orca asks.
warnings.filterwarnings('ignore', category=DeprecationWarning)
# A program that does not answer costs seconds, not the default 25 s a call.
Atspi.set_timeout(3000, 3000)

BOUNDARIES = {
    'char': Atspi.TextBoundaryType.CHAR,
    'word': Atspi.TextBoundaryType.WORD_START,
    'sentence': Atspi.TextBoundaryType.SENTENCE_START,
    'line': Atspi.TextBoundaryType.LINE_START,
}


def application(pid, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.2)
    sys.exit('no accessible application with pid %d' % pid)


def descendants(node, depth=0):
    yield node
    if depth < 40:
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from descendants(child, depth + 1)


def is_text_area(node):
    if node.get_role() != Atspi.Role.TEXT:
        return False
    states = node.get_state_set()
    return states.contains(Atspi.StateType.EDITABLE) and states.contains(Atspi.StateType.MULTI_LINE)


def text_area(pid, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        for node in descendants(application(pid)):
            if is_text_area(node):
                return node
        time.sleep(0.2)
    sys.exit('no multi-line editable text in the application')


def units(text):
    return len(text.encode('utf-16-le')) // 2


def answer(area, question):
    if question == 'count':
        return str(area.get_character_count())
    if question == 'caret':
        return str(area.get_caret_offset())
    if question == 'focused':
        return str(area.get_state_set().contains(Atspi.StateType.FOCUSED)).lower()
    kind, offset, boundary = question.split(':')
    offset = area.get_character_count() if offset == 'end' else int(offset)
    ask = {'at': area.get_text_at_offset, 'before': area.get_text_before_offset,
           'after': area.get_text_after_offset}[kind]
    found = ask(offset, BOUNDARIES[boundary])
    return '%d %d %s' % (found.start_offset, found.end_offset, json.dumps(found.content, ensure_ascii=False))


def ask(pid, questions):
    area = text_area(pid)
    for question in questions:
        try:
            print(question, '->', answer(area, question), flush=True)
        except GLib.Error as error:
            print(question, '-> no answer:', error.message, flush=True)
            sys.exit(3)


class Listener:
    def __init__(self, pid, folder):
        self.pid = pid
        self.folder = folder
        self.area = text_area(pid)
        self.copy = bytearray(self.area.get_text(0, -1).encode('utf-16-le'))
        self.log = open(os.path.join(folder, 'events.log'), 'a', buffering=1, encoding='utf-8')
        self.listeners = []
        for kind in ('object:text-changed', 'object:text-caret-moved', 'object:text-selection-changed',
                     'window:activate'):
            listener = Atspi.EventListener.new(self.on_event)
            listener.register(kind)
            self.listeners.append(listener)
        GLib.timeout_add(100, self.on_tick)

    def write(self, line):
        self.log.write(line + '\n')

    def on_event(self, event):
        try:
            source = event.source
            if event.type.startswith('window:'):
                if source.get_process_id() == self.pid:
                    labels = [node.get_name() for node in descendants(source) if node.get_role() == Atspi.Role.LABEL]
                    self.write('window %s %s: %s' % (source.get_role_name(), source.get_name(), ' | '.join(labels)))
                return
            if source != self.area:
                return
            if event.type.startswith('object:text-changed'):
                text = event.any_data if isinstance(event.any_data, str) else ''
                at = 2 * event.detail1
                if event.type.endswith(':insert'):
                    self.copy[at:at] = text.encode('utf-16-le')
                    self.write('insert %d %d %s' % (event.detail1, event.detail2, text[:40].replace('\n', '\\n')))
                else:
                    del self.copy[at:at + 2 * event.detail2]
                    self.write('delete %d %d' % (event.detail1, event.detail2))
            elif event.type.startswith('object:text-caret-moved'):
                self.write('caret %d' % event.detail1)
            else:
                self.write('selection')
        except GLib.Error as error:
            self.write('error ' + error.message)

    def on_tick(self):
        request = os.path.join(self.folder, 'dump')
        if os.path.exists(request):
            with open(os.path.join(self.folder, 'copy.tmp'), 'wb') as out:
                out.write(self.copy.decode('utf-16-le').encode('utf-8'))
            os.replace(os.path.join(self.folder, 'copy.tmp'), os.path.join(self.folder, 'copy.txt'))
            os.remove(request)
        return True


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == 'ask':
        ask(int(sys.argv[2]), sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == 'listen':
        listener = Listener(int(sys.argv[2]), sys.argv[3])
        listener.write('ready')
        GLib.MainLoop().run()
    else:
        sys.exit(__doc__)


main()
