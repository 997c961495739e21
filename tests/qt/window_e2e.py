#!/usr/bin/python3
"""The window end to end, as a desktop user meets it: vorlix started on a real X server
(Xvfb, with openbox managing the windows), its widgets read and pressed through the
accessibility bus (AT-SPI), the way a screen reader sees them.

  window_e2e.py VORLIX [SHOTS_DIR]

Run inside its own D-Bus session (dbus-run-session); it starts Xvfb, openbox and the
accessibility bus itself and stops what it started. What it checks: paths on the command
line listed; the question before writing over originals, 取消 leaving every file as it
was; each entry's outcome and the Chinese reasons for a cut PNG and a text file named .gif;
the settings back after a restart, the question not asked again; the import dialog within
a 1024x768 screen at twice the scale. Screenshots of each step go to SHOTS_DIR.
"""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import pyatspi
from PIL import Image

VORLIX = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
# How long a step may take on a slow, loaded machine before the test gives up.
PATIENCE = 60.0

started = []  # processes this test started, stopped at its end


def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    started.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.terminate()
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


class DesktopLost(Exception):
    """The X server went away under the test: something outside it stopped the server."""


x_server = None  # the Xvfb this test started
x_log = os.path.join(tempfile.gettempdir(), "vorlix-e2e-xvfb-%d.log" % os.getpid())


def fail(message):
    if x_server is not None and x_server.poll() is not None:
        raise DesktopLost(message)
    print("FAIL:", message, file=sys.stderr)
    shot("failure")
    if os.path.exists(x_log):
        with open(x_log) as log:
            print("the X server said:\n" + log.read()[-2000:], file=sys.stderr)
    print("display %s, sockets: %r" % (os.environ.get("DISPLAY"), os.listdir("/tmp/.X11-unix")), file=sys.stderr)
    raise SystemExit(1)


def until(what, probe):
    """probe() until it gives something true; the X server and the window answer in their
    own time, so the test polls them, with a bound."""
    deadline = time.monotonic() + PATIENCE
    while time.monotonic() < deadline:
        try:
            got = probe()
        except Exception:  # the tree changes under the reader while widgets come and go
            got = None
        if got:
            return got
        time.sleep(0.05)
    fail("gave up waiting for " + what)


def shot(name):
    if SHOTS and os.environ.get("DISPLAY") and shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(SHOTS, "e2e-%s.png" % name)],
                       stderr=subprocess.DEVNULL, check=False)


# ---------------------------------------------------------------- the desktop
def x_answers(n):
    """The server on display n takes a client as every program connects: a real one (right
    after it starts a server may turn a first client away)."""
    return subprocess.run(["xdpyinfo", "-display", ":%d" % n], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def start_x():
    """An X server on a display of its own: one far from those others use, tried until one
    starts and answers (another test may take a display at the same moment)."""
    base = 200 + os.getpid() % 400
    for n in range(base, base + 40):
        if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
            continue
        x = start(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                  stderr=open(x_log, "w"))
        deadline = time.monotonic() + PATIENCE
        while x.poll() is None and time.monotonic() < deadline and not x_answers(n):
            time.sleep(0.05)
        if x.poll() is None and x_answers(n):
            global x_server
            x_server = x
            return n
        stop(x)
    fail("no X server would start")


def start_desktop(work):
    os.environ["DISPLAY"] = ":%d" % start_x()
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    os.environ["XDG_RUNTIME_DIR"] = runtime
    start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)
    wm = [start(["openbox"], stderr=subprocess.DEVNULL)]

    def managing():
        if wm[0].poll() is not None:  # turned away as it started: once more
            wm[0] = start(["openbox"], stderr=subprocess.DEVNULL)
        return subprocess.run(["wmctrl", "-m"], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0

    until("openbox managing the screen", managing)


def app_named(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == name:
            return a
    return None


def find(root, role, name=None, show=True):
    """The first accessible below root of role (and name), breadth first."""
    queue = [root]
    while queue:
        a = queue.pop(0)
        if a is None:
            continue
        if a.getRoleName() == role and (name is None or a.name == name):
            if not show or a.getState().contains(pyatspi.STATE_SHOWING):
                return a
        queue.extend(a.getChildAtIndex(i) for i in range(a.childCount))
    return None


def press(button):
    actions = button.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("Press", "press", "click", "Toggle", "toggle"):
            actions.doAction(i)
            return
    actions.doAction(0)


def keys(*codes):
    """Presses the X key codes in order and lets them go in reverse (a chord)."""
    for c in codes:
        pyatspi.Registry.generateKeyboardEvent(c, None, pyatspi.KEY_PRESS)
    for c in reversed(codes):
        pyatspi.Registry.generateKeyboardEvent(c, None, pyatspi.KEY_RELEASE)


KEY_CTRL, KEY_O = 37, 32


def text_of(accessible):
    t = accessible.queryText()
    return t.getText(0, t.characterCount)


def extents(accessible):
    e = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


# ---------------------------------------------------------------- the window
class Window:
    def __init__(self, args, cwd, env=None):
        self.process = start([VORLIX] + args, cwd=cwd, env=env)
        self.app = until("vorlix on the accessibility bus", lambda: app_named("vorlix"))
        self.frame = until("the main window", lambda: self.top("Vorlix1.0"))
        self.list = until("the picture list", lambda: find(self.frame, "list", "图片列表"))

    def top(self, name):
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None and w.name == name:
                return w
        return None

    def entries(self):
        return [(c.name, c.description) for c in
                (self.list.getChildAtIndex(i) for i in range(self.list.childCount))]

    def status(self):
        labels = []
        queue = [self.frame]
        while queue:
            a = queue.pop(0)
            if a.getRoleName() == "label" and a.getState().contains(pyatspi.STATE_SHOWING):
                labels.append(a.name)
            queue.extend(a.getChildAtIndex(i) for i in range(a.childCount))
        return labels

    def button(self, name):
        return until("the button " + name, lambda: find(self.frame, "push button", name))

    def box_with(self, button_name):
        """The modal box or dialog that holds a button of this name."""
        def look():
            for i in range(self.app.childCount):
                w = self.app.getChildAtIndex(i)
                if w is not None and w != self.frame and find(w, "push button", button_name):
                    return w
            return None
        return until("a box with " + button_name, look)

    def close(self):
        # As the window's close button does: the window manager asks the window to close.
        if subprocess.run(["wmctrl", "-F", "-c", "Vorlix1.0"]).returncode != 0:
            fail("the window manager could not close the window")
        try:
            self.process.wait(PATIENCE)
        except subprocess.TimeoutExpired:
            fail("the window did not close")


def digest(folder):
    out = {}
    for root, _, files in os.walk(folder):
        for f in files:
            p = os.path.join(root, f)
            with open(p, "rb") as fh:
                out[os.path.relpath(p, folder)] = hashlib.sha256(fh.read()).hexdigest()
    return out


def main():
    # A machine shared with other tests may see its X servers stopped by them; the steps are
    # then taken again once, on a desktop of their own.
    for attempt in (1, 2):
        work = tempfile.mkdtemp(prefix="vorlix-e2e-")
        try:
            run(work)
            print("window end to end: all steps passed")
            return
        except DesktopLost as lost:
            print("the X server went away (%s); %s" % (lost, "again" if attempt == 1 else "giving up"),
                  file=sys.stderr)
        finally:
            for p in reversed(started):
                stop(p)
            started.clear()
            shutil.rmtree(work, ignore_errors=True)
    raise SystemExit(1)


def run(work):
    os.environ["HOME"] = os.path.join(work, "home")
    os.environ["XDG_CONFIG_HOME"] = os.path.join(work, "home", ".config")
    os.makedirs(os.environ["XDG_CONFIG_HOME"])
    os.environ["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    os.environ.pop("QT_QPA_PLATFORM", None)
    os.environ["LANG"] = "C.UTF-8"
    pictures = os.path.join(work, "pictures")
    os.makedirs(os.path.join(pictures, "sub"))
    picture = Image.new("RGB", (32, 24), (200, 120, 40))
    picture.save(os.path.join(pictures, "a.jpg"), quality=95)
    picture.save(os.path.join(pictures, "b.png"))
    picture.save(os.path.join(pictures, "sub", "c.bmp"))
    with open(os.path.join(pictures, "b.png"), "rb") as f:
        png = f.read()
    with open(os.path.join(pictures, "cut.png"), "wb") as f:
        f.write(png[: len(png) // 2])
    with open(os.path.join(pictures, "text.gif"), "w") as f:
        f.write("This is a text file, not a picture.\n")
    start_desktop(work)

    # Paths on the command line are listed as a drop lists them: relative to where the
    # program starts, a folder searched.
    w = Window(["pictures"], cwd=work)
    expected = sorted(os.path.join(pictures, n) for n in ("a.jpg", "b.png", "cut.png", "text.gif", "sub/c.bmp"))
    until("the five pictures listed", lambda: [e[0] for e in w.entries()] == expected)
    if "有效图片：5" not in w.status():
        fail("the count is not shown: %r" % w.status())

    # The kept kind writes over every original: asked first; 取消 leaves all as it was.
    before = digest(pictures)
    press(w.button("轉換圖片"))
    box = w.box_with("覆盖原文件")
    question = find(box, "label", None)
    texts = []
    queue = [box]
    while queue:
        a = queue.pop(0)
        if a.getRoleName() == "label":
            texts.append(a.name)
        queue.extend(a.getChildAtIndex(i) for i in range(a.childCount))
    if not any("5 个原文件将被覆盖" in t for t in texts):
        fail("the question does not say how many originals: %r" % texts)
    if not find(box, "check box", "不再询问"):
        fail("the question has no 不再询问")
    shot("question")
    press(find(box, "push button", "取消"))
    until("the question gone", lambda: not find(w.app, "push button", "覆盖原文件"))
    if digest(pictures) != before:
        fail("取消 changed the files")
    if not find(w.frame, "push button", "轉換圖片"):
        fail("the button does not read 轉換圖片 after 取消")

    # 覆盖原文件, not to be asked again: the run, its report, each entry's outcome.
    press(w.button("轉換圖片"))
    box = w.box_with("覆盖原文件")
    press(find(box, "check box", "不再询问"))
    press(find(box, "push button", "覆盖原文件"))
    report = w.box_with("确定")
    area = until("the report's text", lambda: find(report, "text", None))
    report_text = until("the report's text filled", lambda: text_of(area))
    for piece in ("需要转换 5个图片,实际转换3个图片", "【失败原因】：",
                  os.path.join(pictures, "cut.png") + "\n    读取出错：文件不完整或已损坏",
                  os.path.join(pictures, "text.gif") + "\n    不是有效的图片：文件的开头不符合它的图片格式"):
        if piece not in report_text:
            fail("the report lacks %r:\n%s" % (piece, report_text))
    # The main button is the convert button again while the report is open.
    if not find(w.frame, "push button", "轉換圖片"):
        fail("the button does not read 轉換圖片 while the report is open")
    shot("report")
    press(find(report, "push button", "确定"))
    until("the report closed", lambda: not find(w.app, "push button", "确定"))
    outcomes = dict(w.entries())
    want = {
        "a.jpg": "成功", "b.png": "成功", "sub/c.bmp": "成功",
        "cut.png": "失败：读取出错：文件不完整或已损坏",
        "text.gif": "失败：不是有效的图片：文件的开头不符合它的图片格式",
    }
    for name, description in want.items():
        got = outcomes.get(os.path.join(pictures, name))
        if got != description:
            fail("%s is described as %r, not %r" % (name, got, description))
    summary = [s for s in w.status() if s.startswith("成功 ")]
    if not summary or not summary[0].startswith("成功 3，失败 2，用时 "):
        fail("the status bar does not sum the run up: %r" % w.status())
    shot("outcomes")

    # Settings changed, the window closed and started again: they are back.
    width = find(w.frame, "text", "宽")
    width.queryEditableText().setTextContents("640")
    press(find(w.frame, "radio button", "大小(宽高)"))
    up = find(find(w.frame, "panel", "JPG"), "push button", "增大")
    for _ in range(5):
        press(up)
    until("the quality stepped to 75", lambda: text_of(find(w.frame, "text", "质量")) == "75")
    w.close()
    w = Window([], cwd=work)
    until("the width back", lambda: text_of(find(w.frame, "text", "宽")) == "640")
    if text_of(find(w.frame, "text", "质量")) != "75":
        fail("the quality is not back")
    if not find(w.frame, "radio button", "大小(宽高)").getState().contains(pyatspi.STATE_CHECKED):
        fail("the resize mode is not back")
    shot("remembered")
    w.close()

    # The question is not asked again; a picture on the command line is run at once.
    w = Window([os.path.join(pictures, "b.png")], cwd=work)
    until("b.png listed", lambda: len(w.entries()) == 1)
    press(w.button("轉換圖片"))
    report = w.box_with("确定")
    press(find(report, "push button", "确定"))
    until("the report closed", lambda: not find(w.app, "push button", "确定"))
    w.close()

    # At twice the scale on a 1024x768 screen the window and its import dialog fit.
    env = dict(os.environ, QT_SCALE_FACTOR="2")
    w = Window([], cwd=work, env=env)
    x, y, width_px, height_px = extents(w.frame)
    if x < 0 or y < 0 or x + width_px > 1024 or y + height_px > 768:
        fail("the window does not fit the screen at twice the scale: %r" % ((x, y, width_px, height_px),))
    # The keys go where the keyboard is: to the list, once the window has it.
    until("the window active", lambda: w.frame.getState().contains(pyatspi.STATE_ACTIVE))
    w.list.queryComponent().grabFocus()
    until("the list focused", lambda: w.list.getState().contains(pyatspi.STATE_FOCUSED))
    keys(KEY_CTRL, KEY_O)
    dialog = w.box_with("取消")
    until("the dialog laid out", lambda: extents(dialog)[2] > 0)
    dx, dy, dw, dh = extents(dialog)
    shot("import-scaled")
    if dx < 0 or dy < 0 or dx + dw > 1024 or dy + dh > 768:
        fail("the import dialog does not fit the screen: %r" % ((dx, dy, dw, dh),))
    filters = [a.name for a in iter_all(dialog) if a.getRoleName() == "list item"]
    if "所有文件 (*)" not in filters or not any(f.startswith("图片 (") and "*.jpg" in f for f in filters):
        fail("the import dialog lacks its filters: %r" % filters)
    press(find(dialog, "push button", "取消"))
    until("the dialog closed", lambda: not find(w.app, "push button", "取消"))
    w.close()


def iter_all(root):
    queue = [root]
    while queue:
        a = queue.pop(0)
        if a is None:
            continue
        yield a
        queue.extend(a.getChildAtIndex(i) for i in range(a.childCount))


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
