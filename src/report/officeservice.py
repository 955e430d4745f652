# Keeps one headless LibreOffice running for the program and converts documents to PDF through
# its UNO interface, so that a conversion costs a fraction of a second instead of an office
# start.
#
#   python3 officeservice.py SOFFICE WORKDIR PIPENAME
#
# Lines on standard input:   convert<TAB>input-url<TAB>output-url
# Lines on standard output:  group<TAB>pgid       (first: the process group of service and office)
#                            ready              (once, when the office answers and is warmed up)
#                            done | error<TAB>text   (one per request)
#                            unavailable<TAB>text   (the office cannot be used here; exit 4)
#                            lost<TAB>text          (the office ended; exit 3)
# The service leads its own process group, which holds the office and nothing else of the
# program's: the program may kill that group. End of input, SIGTERM or the death of the program
# (parent-death signal) end the office and then the service. A watcher process of the group ends
# the whole group the moment the program's end of standard input closes, whatever the service is
# doing then (a Python signal handler waits while UNO holds the interpreter in a call).
#
# The office runs on a profile of its own under WORKDIR, and so does its cache of shared
# extensions: the system's one (under LibreOffice's spool folder) is left unreadable to every
# other user by an office that root ran first, and the office then aborts at start.

import ctypes
import importlib
import os
import select
import signal
import subprocess
import sys
import time
import zipfile

EXIT_LOST = 3
EXIT_UNAVAILABLE = 4
CONNECT_SECONDS = 90
WATCH_SECONDS = 0.5
ERRORS_FILE = "office-errors.txt"
PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36


class OfficeEnded(Exception):
    pass


def say(*fields):
    sys.stdout.write("\t".join(str(f).replace("\t", " ").replace("\n", " ") for f in fields) + "\n")
    sys.stdout.flush()


def prctl(option, value):
    try:
        ctypes.CDLL(None, use_errno=True).prctl(option, value, 0, 0, 0)
    except (OSError, AttributeError):
        pass


def group_members():
    """Processes of our group other than ourselves."""
    group, own = os.getpgid(0), os.getpid()
    members = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != own:
            try:
                if os.getpgid(int(entry)) == group:
                    members.append(int(entry))
            except OSError:
                pass
    return members


def reap_children():
    """Collects every child that has ended (as sub-reaper, the office's ones too)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        except OSError:
            return
        if pid == 0:
            return


def end_office():
    # Only our own group: the service made it at start, so it holds the office alone.
    if os.getpgid(0) != os.getpid():
        return
    # The office's launcher may fork while its group is being killed: kill and collect again
    # until the group is empty, so that no late child outlives the program.
    deadline = time.monotonic() + 10
    while True:
        members = group_members()
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        reap_children()
        if not members or time.monotonic() > deadline:
            return
        time.sleep(0.05)


def on_term(signum, frame):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)  # a second one must not cut end_office short
    raise SystemExit(0)


def watch_program():
    """Forks the watcher: it kills the whole group once nobody can write to our standard input
    any more, which happens when the program ends however it ends (even by SIGKILL)."""
    group = os.getpgid(0)
    if os.fork() != 0:
        return
    try:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        poller = select.poll()
        poller.register(0, 0)  # no data wanted: hang-up and errors are always reported
        ended = select.POLLHUP | select.POLLERR | select.POLLNVAL
        while not any(events & ended for _, events in poller.poll()):
            pass
    finally:
        os.killpg(group, signal.SIGKILL)
        os._exit(0)


def prop(name, value):
    from com.sun.star.beans import PropertyValue

    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def convert(desktop, source, target):
    document = desktop.loadComponentFromURL(
        source, "_blank", 0, (prop("Hidden", True), prop("ReadOnly", True), prop("UpdateDocMode", 0))
    )
    if document is None:
        raise RuntimeError("document cannot be loaded")
    try:
        document.storeToURL(target, (prop("FilterName", "writer_pdf_Export"),))
    finally:
        document.close(True)


def tiny_docx(path):
    """A one-paragraph document: converting it loads the import and export filters."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
            'package/2006/content-types"><Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType='
            '"application/xml"/><Override PartName="/word/document.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
        )
        z.writestr(
            "_rels/.rels",
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats'
            '.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.'
            'openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target='
            '"word/document.xml"/></Relationships>',
        )
        z.writestr(
            "word/document.xml",
            '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats'
            '.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>.</w:t></w:r></w:p><w:tbl><w:tr>'
            "<w:tc><w:p/></w:tc></w:tr></w:tbl><w:p/></w:body></w:document>",
        )


def office_errors(work):
    """The end of what the office wrote to its error output (the cause when it cannot start)."""
    try:
        with open(os.path.join(work, ERRORS_FILE), "rb") as errors:
            errors.seek(0, os.SEEK_END)
            errors.seek(max(0, errors.tell() - 2000))
            lines = errors.read().decode("utf-8", "replace").splitlines()
    except OSError:
        return ""
    wanted = [line.strip() for line in lines if line.strip() and "javaldx" not in line]
    return " / ".join(wanted[-3:])


def ended_at_start(office, work):
    errors = office_errors(work)
    return "office ended at start (exit %d)%s" % (office.returncode, ": " + errors if errors else "")


def connect(office, pipe, work):
    import uno
    from com.sun.star.connection import NoConnectException

    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    deadline = time.monotonic() + CONNECT_SECONDS
    while True:
        try:
            context = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            return context.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", context)
        except NoConnectException:
            if office.poll() is not None:
                raise RuntimeError(ended_at_start(office, work))
            if time.monotonic() > deadline:
                raise RuntimeError("office did not answer within %d s" % CONNECT_SECONDS)
            time.sleep(0.05)


def alive(desktop):
    try:
        desktop.getComponents()
        return True
    except Exception:
        return False


def requests(office):
    """Lines of standard input until its end; stops early when the office ends meanwhile."""
    pending = b""
    while True:
        readable, _, _ = select.select([0], [], [], WATCH_SECONDS)
        if not readable:
            if office.poll() is not None:
                raise OfficeEnded("office ended (exit %d)" % office.returncode)
            continue
        chunk = os.read(0, 65536)
        if not chunk:
            return
        pending += chunk
        while b"\n" in pending:
            line, pending = pending.split(b"\n", 1)
            yield line.decode("utf-8")


def serve(desktop, office):
    try:
        for line in requests(office):
            fields = line.split("\t")
            if len(fields) != 3 or fields[0] != "convert":
                say("error", "bad request")
                continue
            try:
                convert(desktop, fields[1], fields[2])
                say("done")
            except Exception as failure:
                if not alive(desktop):
                    raise OfficeEnded("office ended: %s" % type(failure).__name__)
                say("error", "%s: %s" % (type(failure).__name__, str(failure)[:300]))
    except OfficeEnded as ended:
        say("lost", str(ended))
        return EXIT_LOST
    return 0


def start_office(office_program, work, pipe):
    import uno

    profile = uno.systemPathToFileUrl(os.path.join(work, "profile"))
    shared_cache = uno.systemPathToFileUrl(os.path.join(work, "shared-extensions"))
    with open(os.path.join(work, ERRORS_FILE), "wb") as errors:
        return subprocess.Popen(
            [office_program, "-env:UserInstallation=" + profile,
             "-env:UNO_SHARED_PACKAGES_CACHE=" + shared_cache, "--headless", "--invisible",
             "--norestore", "--nolockcheck", "--nologo", "--nodefault",
             "--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=errors, cwd=work)


def warm_up(desktop, work):
    import uno

    sample = os.path.join(work, "warm-up.docx")
    tiny_docx(sample)
    convert(desktop, uno.systemPathToFileUrl(sample), uno.systemPathToFileUrl(os.path.join(work, "warm-up.pdf")))


def run(office_program, work, pipe):
    try:
        importlib.import_module("uno")
    except ImportError as missing:
        say("unavailable", "no UNO for Python (%s)" % missing)
        return EXIT_UNAVAILABLE
    try:
        office = start_office(office_program, work, pipe)
    except OSError as failure:
        say("unavailable", "office cannot start: %s" % failure)
        return EXIT_UNAVAILABLE
    try:
        desktop = connect(office, pipe, work)
        warm_up(desktop, work)
    except Exception as failure:
        say("unavailable", str(failure))
        return EXIT_UNAVAILABLE
    say("ready")
    return serve(desktop, office)


def main():
    office_program, work, pipe = sys.argv[1:4]
    os.setsid()
    say("group", os.getpgid(0))
    watch_program()
    prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    signal.signal(signal.SIGTERM, on_term)
    try:
        return run(office_program, work, pipe)
    finally:
        end_office()  # whatever was started, however we leave


if __name__ == "__main__":
    sys.exit(main())
