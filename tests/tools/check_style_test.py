#!/usr/bin/env python3
"""scripts/check-style, in a scratch repository, names a misformatted source that is not yet
added, leaves alone one that git ignores and one deleted from the work tree, and --fix without
files formats the new one but not the ignored one."""
import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.environ.get("QX_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FORMATTED = "int Answer() { return 42; }\n"
MISFORMATTED = "int  Answer( ){return 42;}\n"


def expect(condition, message, output):
    if not condition:
        print(f"FAIL: {message}\n{output}")
        sys.exit(1)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main():
    with tempfile.TemporaryDirectory() as scratch:
        script = os.path.join(scratch, "scripts", "check-style")
        os.makedirs(os.path.dirname(script))
        shutil.copy(os.path.join(TOP, "scripts", "check-style"), script)
        shutil.copy(os.path.join(TOP, ".clang-format"), scratch)
        write(os.path.join(scratch, ".gitignore"), "/build/\n")
        write(os.path.join(scratch, "src", "Kept.cpp"), FORMATTED)
        write(os.path.join(scratch, "src", "Gone.cpp"), FORMATTED)

        def git(*args):
            subprocess.run(["git", "-C", scratch, "-c", "user.name=t", "-c", "user.email=t@t", *args],
                           check=True, capture_output=True)

        git("init", "-q")
        git("add", ".")
        git("commit", "-q", "-m", "start")
        os.remove(os.path.join(scratch, "src", "Gone.cpp"))
        write(os.path.join(scratch, "src", "New.cpp"), MISFORMATTED)
        write(os.path.join(scratch, "build", "Generated.cpp"), MISFORMATTED)

        def run(*args):
            result = subprocess.run([sys.executable, script, *args], capture_output=True, text=True)
            return result.returncode, result.stdout + result.stderr

        code, output = run()
        expect(code == 1, "a misformatted new file passes", output)
        expect("src/New.cpp:1" in output, "the new file is not named", output)
        expect("1 of 2 files" in output, "the count is not of the kept and the new file", output)
        expect("Generated.cpp" not in output and "Gone.cpp" not in output,
               "an ignored or deleted file is named", output)

        code, output = run("--fix")
        expect(code == 0 and "formatted 2 files" in output, "--fix did not format the two files", output)
        expect(read(os.path.join(scratch, "src", "New.cpp")) == FORMATTED, "--fix left the new file", output)
        expect(read(os.path.join(scratch, "build", "Generated.cpp")) == MISFORMATTED,
               "--fix formatted an ignored file", output)
        code, output = run()
        expect(code == 0, "the formatted tree fails", output)
    print("ok")


if __name__ == "__main__":
    main()
