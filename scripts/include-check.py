#!/usr/bin/env python3
"""Fails when a file of ours uses a system or standard name it does not include:
scripts/include-check.py BUILD SOURCE [FILE...]

Every source and header in src, tests, bench and fuzz includes the header of
each POSIX, Linux and C++ standard name it uses (AT_FDCWD wants <fcntl.h>,
std::optional wants <optional>) instead of counting on another header to bring
it in: a newer C library or compiler may stop doing that, and then a new
machine fails to build what an older one built. clang-tidy's include cleaner
finds such names. Only missing headers count (clang-tidy 19 has no switch for
that: what it says of unused ones is dropped), and only system and standard
ones: names from Qt, GoogleTest, the other libraries we build on and our own
headers are left alone.

The include cleaner names the header a name is declared in. Where that is one
of the C library's inner headers (<bits/...>, <linux/stat.h>), or a type that
several headers each declare (pid_t), the tables below say which headers the
name's documentation promises it in, and including any of them is enough. A
C header's C++ wrapper (<csignal> for <signal.h>) counts as the header.

Sources are read with their commands in BUILD/compile_commands.json; a header
with the command of a source that includes it (the build's dependencies say
which). clang-tidy parses with clang, so gcc's own flags are left out, and
warnings are clang-warnings.py's business: a file that does not parse fails.
A file is read again once the object of its command was built again since it
last passed, or the file changed since that object was built, or this script
changed: a second run costs what changed.
"""

import collections
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import yaml

OURS = ("src", "tests", "bench", "fuzz")
CLANG_TIDY = "clang-tidy-19"
# gcc's flags that clang does not take, and -Werror: clang 19 may warn of
# things the clang of the warnings pass does not.
DROPPED = {"-mno-direct-extern-access", "-fno-semantic-interposition", "-Werror"}
OUTPUT_WITH_FILE = {"-o", "-MT", "-MF", "-MQ"}
OUTPUT_ALONE = {"-c", "-MD", "-MMD"}
# Headers of the libraries we build on (regular expressions matched against
# the end of a header's path): their names are not this check's business.
THIRD_PARTY = [
    r"qt6/.*", r"gtest/.*", r"gmock/.*", r"poppler/.*", r"tesseract/.*",
    r"leptonica/.*", r"openssl/.*", r"libav[a-z]*/.*", r"libswscale/.*",
    r"libswresample/.*", r"sqlite3\.h", r"sqlite3ext\.h", r"zlib\.h", r"zconf\.h",
    r"zip\.h", r"zipconf\.h", r"omp\.h", r".*_autogen/.*",
]
# Inner headers of the C library, the kernel and libstdc++, and the public
# headers that are documented to give what they declare.
PUBLIC_FOR_HEADER = {
    "asm-generic/errno-base.h": ["errno.h"],
    "asm-generic/errno.h": ["errno.h"],
    "asm-generic/ioctls.h": ["sys/ioctl.h"],
    "asm-generic/socket.h": ["sys/socket.h"],
    "bits/chrono.h": ["chrono"],
    "bits/time.h": ["time.h"],
    "bits/types/FILE.h": ["stdio.h"],
    "bits/types/clock_t.h": ["time.h"],
    "bits/types/clockid_t.h": ["time.h", "sys/types.h"],
    "bits/types/sigset_t.h": ["signal.h", "spawn.h", "sys/select.h"],
    "bits/types/struct_rusage.h": ["sys/resource.h"],
    "bits/types/struct_iovec.h": ["sys/uio.h", "sys/socket.h"],
    "bits/types/struct_sched_param.h": ["sched.h", "spawn.h", "pthread.h"],
    "bits/types/struct_timespec.h": ["time.h"],
    "bits/types/struct_timeval.h": ["sys/time.h", "sys/select.h", "sys/resource.h"],
    "bits/types/struct_tm.h": ["time.h"],
    "bits/types/time_t.h": ["time.h"],
    "linux/limits.h": ["limits.h"],
    "linux/prctl.h": ["sys/prctl.h"],
    "linux/stat.h": ["sys/stat.h"],
    "sys/poll.h": ["poll.h"],
}
# Names that POSIX defines in several headers: the C library declares each once,
# in whichever of them comes first, so the include cleaner's pick depends on the
# order of includes.
PUBLIC_FOR_NAME = {
    "pid_t": ["sys/types.h", "unistd.h", "signal.h", "sched.h", "spawn.h", "sys/wait.h",
              "fcntl.h", "time.h"],
    "ssize_t": ["sys/types.h", "unistd.h", "stdio.h", "sys/socket.h", "sys/uio.h"],
    "mode_t": ["sys/types.h", "sys/stat.h", "fcntl.h", "sys/mman.h", "spawn.h"],
    "off_t": ["sys/types.h", "unistd.h", "fcntl.h", "sys/stat.h", "stdio.h", "sys/mman.h"],
    "uid_t": ["sys/types.h", "unistd.h", "sys/stat.h", "pwd.h", "grp.h", "signal.h"],
    "gid_t": ["sys/types.h", "unistd.h", "sys/stat.h", "pwd.h", "grp.h", "signal.h"],
    "id_t": ["sys/types.h", "sys/resource.h", "sys/wait.h"],
    "ino_t": ["sys/types.h", "sys/stat.h", "dirent.h"],
    "ino64_t": ["sys/types.h", "sys/stat.h", "dirent.h"],
    "dev_t": ["sys/types.h", "sys/stat.h"],
    "time_t": ["time.h", "sys/types.h", "sys/stat.h", "sys/time.h", "sys/select.h",
               "sched.h"],
    "timespec": ["time.h", "sys/stat.h", "sys/select.h", "sched.h", "signal.h"],
    "clockid_t": ["time.h", "sys/types.h"],
    "sigset_t": ["signal.h", "spawn.h", "sys/select.h"],
    "timeval": ["sys/time.h", "sys/select.h", "sys/resource.h"],
    "size_t": ["stddef.h", "stdio.h", "stdlib.h", "string.h", "time.h", "unistd.h",
               "sys/types.h", "wchar.h"],
    "SEEK_SET": ["stdio.h", "unistd.h", "fcntl.h"],
    "SEEK_CUR": ["stdio.h", "unistd.h", "fcntl.h"],
    "SEEK_END": ["stdio.h", "unistd.h", "fcntl.h"],
    "WNOHANG": ["sys/wait.h", "stdlib.h"],
    "WIFEXITED": ["sys/wait.h", "stdlib.h"],
    "WEXITSTATUS": ["sys/wait.h", "stdlib.h"],
    "WIFSIGNALED": ["sys/wait.h", "stdlib.h"],
    "WTERMSIG": ["sys/wait.h", "stdlib.h"],
    "in_addr": ["netinet/in.h", "arpa/inet.h"],
}
# C headers and their C++ wrappers, which include them whole.
C_WRAPPED = {"assert", "ctype", "errno", "fenv", "float", "inttypes", "limits", "locale",
             "math", "setjmp", "signal", "stdarg", "stddef", "stdint", "stdio", "stdlib",
             "string", "time", "uchar", "wchar", "wctype"}
JOBS = os.cpu_count() or 1


def literal(text):
    """The text as a regular expression for clang-tidy's (POSIX) matcher."""
    return re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text)


def with_wrappers(headers):
    result = set(headers)
    for header in headers:
        if header.endswith(".h") and header[:-2] in C_WRAPPED:
            result.add("c" + header[:-2])
    return result


def accepted_by(name, header):
    """The headers any of which the file may include for the name."""
    found = set(PUBLIC_FOR_NAME.get(name, []))
    if header is not None:
        found |= {header} | set(PUBLIC_FOR_HEADER.get(header, []))
        # An unqualified C name that the cleaner asks of a C++ wrapper.
        if not name.startswith("std::") and header.startswith("c") and header[1:] in C_WRAPPED:
            found.add(header[1:] + ".h")
    return with_wrappers(found)


def clang_arguments(entry):
    """The unit's arguments for clang, without the file, and the object made."""
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    while args and os.path.basename(args[0]) in ("ccache", "sccache"):
        args = args[1:]
    result = [args[0]]
    target = None
    skip_next = False
    for i, arg in enumerate(args[1:], start=1):
        if skip_next:
            skip_next = False
            continue
        if arg in OUTPUT_WITH_FILE:
            if arg == "-o" and i + 1 < len(args):
                target = os.path.normpath(os.path.join(entry["directory"], args[i + 1]))
            skip_next = True
        elif arg in OUTPUT_ALONE or arg in DROPPED:
            continue
        elif os.path.normpath(os.path.join(entry["directory"], arg)) == entry["file"]:
            continue
        else:
            result.append(arg)
    return result, target


def is_ours(path, source):
    return os.path.relpath(path, source).split(os.sep)[0] in OURS


def our_headers(source):
    for top in OURS:
        for folder, _, files in os.walk(os.path.join(source, top)):
            for name in files:
                if name.endswith(".h"):
                    yield os.path.join(folder, name)


def includers(build):
    """For each header, the objects whose sources include it, as ninja recorded."""
    try:
        listing = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True,
                                 text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    found = collections.defaultdict(list)
    target = None
    for line in listing.splitlines():
        if line and not line[0].isspace():
            target = os.path.normpath(os.path.join(build, line.split(":", 1)[0]))
        elif line.strip() and target:
            found[os.path.normpath(os.path.join(build, line.strip()))].append(target)
    return found


def unit_for_header(header, units, by_target, included_by):
    """The unit the header is read with: its own source's or another that
    includes it, so the header's check is stale once that object is rebuilt;
    else the one beside it, whose check is never kept."""
    stem = os.path.splitext(header)[0]
    readers = [by_target[t] for t in included_by.get(header, []) if t in by_target]
    if readers:
        return min(readers, key=lambda u: (u["file"] != stem + ".cpp", u["file"]))
    folder = os.path.dirname(header)
    while folder != os.path.dirname(folder):
        beside = sorted(f for f in units if os.path.dirname(f) == folder)
        if beside:
            own = stem + ".cpp" if stem + ".cpp" in units else beside[0]
            return dict(units[own], target=None)
        folder = os.path.dirname(folder)
    return None


def openmp_folder(database_dir):
    """A folder holding only clang's omp.h: clang 19 has none of its own, and
    the one beside the clang of the warnings pass (libomp-14-dev) declares the
    same functions."""
    found = sorted(glob.glob("/usr/lib/llvm-*/lib/clang/*/include/omp.h"))
    if not found:
        return None
    folder = os.path.join(database_dir, "openmp")
    os.makedirs(folder, exist_ok=True)
    link = os.path.join(folder, "omp.h")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(found[-1], link)
    return folder


def database(build, source, openmp):
    with open(os.path.join(build, "compile_commands.json")) as file:
        entries = [e for e in json.load(file)
                   if is_ours(e["file"], source) and not e["file"].startswith(build + os.sep)]
    units = {}
    for entry in entries:
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        arguments, target = clang_arguments(dict(entry, file=path))
        if openmp and any(a.startswith("-fopenmp") for a in arguments):
            arguments += ["-idirafter", openmp]
        units[path] = {"directory": entry["directory"], "file": path,
                       "arguments": arguments + [path], "target": target}
    by_target = {u["target"]: u for u in units.values() if u["target"]}
    included_by = includers(build)
    checked = dict(units)
    unplaced = []
    for header in our_headers(source):
        unit = unit_for_header(header, units, by_target, included_by)
        if unit is None:
            unplaced.append(header)
            continue
        checked[header] = {"directory": unit["directory"], "file": header,
                           "arguments": unit["arguments"][:-1] + ["-x", "c++-header", header],
                           "target": unit["target"]}
    return checked, unplaced


def includes_of(path):
    """The headers the file names in its #include lines, as written."""
    found = set()
    with open(path, errors="replace") as file:
        for line in file:
            match = re.match(r'\s*#\s*include\s*[<"]([^>"]+)[>"]', line)
            if match:
                found.add(match.group(1))
    return found


def diagnostics(path, exported):
    """The compiler's errors, and each name the cleaner found not included:
    (place, name, the header it asks for or None)."""
    with open(path, "rb") as file:
        content = file.read()
    errors = []
    missing = []
    for diagnostic in exported.get("Diagnostics", []):
        message = diagnostic["DiagnosticMessage"]
        where = message.get("FilePath") or path
        offset = message.get("FileOffset", 0)
        if where == path:
            line = content.count(b"\n", 0, offset) + 1
            column = offset - (content.rfind(b"\n", 0, offset) + 1) + 1
            place = f"{os.path.relpath(path)}:{line}:{column}"
        else:
            place = os.path.relpath(where)
        if diagnostic["DiagnosticName"] != "misc-include-cleaner":
            if diagnostic.get("Level") == "Error":
                errors.append(f"{place}: error: {message['Message']}")
            continue
        name = re.match(r'no header providing "(.+)" is directly included$', message["Message"])
        if not name:
            continue  # an unused include: not this check's business
        header = None
        for replacement in message.get("Replacements", []):
            wanted = re.match(r'#include [<"]([^>"]+)[>"]', replacement["ReplacementText"])
            if wanted:
                header = wanted.group(1)
        missing.append((place, name.group(1), header))
    return errors, missing


def lacks(place, name, header, included):
    """What to say of a name the file may lack, or None if it does not."""
    wanted = accepted_by(name, header)
    if wanted & included:
        return None
    if header is None:
        return f"{place}: uses {name} without including its header"
    # Named first is the header its documentation gives, never an inner one.
    if name in PUBLIC_FOR_NAME:
        first = PUBLIC_FOR_NAME[name][0]
    else:
        first = PUBLIC_FOR_HEADER.get(header, [header])[0]
    others = sorted(wanted - {first} - PUBLIC_FOR_HEADER.keys())
    also = f" (or <{'>, <'.join(others)}>)" if 0 < len(others) <= 3 else ""
    return f"{place}: uses {name} without including <{first}>{also}"


def run_clang_tidy(path, database_dir, config):
    with tempfile.NamedTemporaryFile(suffix=".yaml") as fixes:
        result = subprocess.run(
            [CLANG_TIDY, "-p", database_dir, "--quiet", f"--config={json.dumps(config)}",
             f"--export-fixes={fixes.name}", path],
            capture_output=True, text=True)
        with open(fixes.name) as exported:
            errors, missing = diagnostics(path, yaml.safe_load(exported) or {})
    if result.returncode != 0 and not errors:
        errors.append(f"{os.path.relpath(path)}: {CLANG_TIDY} ended with "
                      f"{result.returncode}\n{result.stdout}{result.stderr}".rstrip())
    return errors, missing


def header_pattern(header):
    """Matches the header's path, or a standard header's name, at its end."""
    return f"(/|<){literal(header)}>?"


def findings(path, database_dir, config):
    errors, missing = run_clang_tidy(path, database_dir, config)
    included = includes_of(path)
    asked = [(place, name, header) for place, name, header in missing if header is not None]
    problems = [lacks(place, name, header, included) for place, name, header in asked]
    # The cleaner offers to insert a header once: the names after the first
    # that want it come without one. Such a name wants a header another name
    # asked for: one the file lacks is told already, and one it has an
    # alternative for serves every name. Only a header let pass for the name
    # that asked for it (pid_t, declared in whichever of its homes comes
    # first) leaves a doubt, and a second pass that sees only those settles it.
    unsettled = [(place, name) for place, name, header in missing
                 if header is None and lacks(place, name, None, included)]
    by_name = {header for _, name, header in asked
               if not accepted_by("", header) & included
               and accepted_by(name, header) & included}
    if unsettled and not asked:
        problems += [lacks(place, name, None, included) for place, name in unsettled]
    elif unsettled and by_name:
        for only in sorted(by_name):
            ignored = config["CheckOptions"]["misc-include-cleaner.IgnoreHeaders"].split(";")
            ignored += [header_pattern(h) for _, _, h in asked if h != only]
            narrowed = {"Checks": config["Checks"],
                        "CheckOptions": {"misc-include-cleaner.IgnoreHeaders": ";".join(ignored)}}
            for place, name, header in run_clang_tidy(path, database_dir, narrowed)[1]:
                problems.append(lacks(place, name, only, included))
    return errors + [problem for problem in problems if problem]


def check(file, database_dir, config, stamps, key_base):
    path = file["file"]
    key = hashlib.sha1("\0".join([key_base, path] + file["arguments"]).encode()).hexdigest()
    stamp = os.path.join(stamps, key)
    target = file["target"]
    built = os.stat(target).st_mtime_ns if target and os.path.exists(target) else None
    if built is not None and os.stat(path).st_mtime_ns > built:
        built = None  # changed since the build: the object says nothing of it
    if built is not None and os.path.exists(stamp) and os.stat(stamp).st_mtime_ns == built:
        return path, [], False
    problems = findings(path, database_dir, config)
    if not problems and built is not None:
        # The stamp names the object that stood when the file passed.
        with open(stamp, "w"):
            pass
        os.utime(stamp, ns=(built, built))
    return path, problems, True


def main():
    if len(sys.argv) < 3:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    build, source = (os.path.abspath(p) for p in sys.argv[1:3])
    only = {os.path.abspath(p) for p in sys.argv[3:]}
    if not shutil.which(CLANG_TIDY):
        print(f"include-check: {CLANG_TIDY} not found (scripts/install-deps.sh installs it)",
              file=sys.stderr)
        return 1
    database_dir = os.path.join(build, "include-check")
    stamps = os.path.join(database_dir, "passed")
    os.makedirs(stamps, exist_ok=True)
    files, unplaced = database(build, source, openmp_folder(database_dir))
    if only:
        files = {path: file for path, file in files.items() if path in only}
        unplaced = [header for header in unplaced if header in only]
    for header in unplaced:
        print(f"include-check: no source to read {header} with", file=sys.stderr)
    with open(os.path.join(database_dir, "compile_commands.json"), "w") as file:
        json.dump([{k: f[k] for k in ("directory", "file", "arguments")}
                   for f in files.values()], file, indent=1)
    config = {
        "Checks": "-*,misc-include-cleaner",
        "CheckOptions": {
            "misc-include-cleaner.IgnoreHeaders":
                ";".join(THIRD_PARTY + [literal(source) + "/.*", literal(build) + "/.*"]),
        },
    }
    with open(__file__, "rb") as script:
        key_base = hashlib.sha1(script.read()).hexdigest()
    failed = 0
    checked = 0
    with concurrent.futures.ThreadPoolExecutor(JOBS) as pool:
        # Large files first, so that no long one starts last; told in order.
        running = {f["file"]: pool.submit(check, f, database_dir, config, stamps, key_base)
                   for f in sorted(files.values(), key=lambda f: -os.path.getsize(f["file"]))}
        for path in sorted(running):
            _, problems, ran = running[path].result()
            checked += ran
            if problems:
                failed += 1
                print("\n".join(problems), file=sys.stderr)
    print(f"include-check: {len(files)} files, {checked} checked now, {failed} using a "
          "system or standard name they do not include")
    return 1 if failed or unplaced else 0


if __name__ == "__main__":
    sys.exit(main())
