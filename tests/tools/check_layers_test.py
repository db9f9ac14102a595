#!/usr/bin/env python3
"""scripts/check-layers passes on the tree and names a planted upward include, a planted cycle, a
planted top folder name that two trees use and a planted file name that differs by letter case only."""
import os
import shutil
import subprocess
import sys
import tempfile

TOP = os.environ.get("QX_SOURCE_DIR") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(TOP, "scripts", "check-layers")
COPIED = ["CMakeLists.txt", "cmake", "libs", "engine", "platform", "ReactCommon", "react", "app"]


def run(tree):
    result = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


def expect(condition, message, output):
    if not condition:
        print(f"FAIL: {message}\n{output}")
        sys.exit(1)


def append_line(path, line):
    with open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")
    with open(path, encoding="utf-8") as f:
        return sum(1 for _ in f)


def main():
    code, output = run(TOP)
    expect(code == 0, "the tree has upward dependencies", output)

    with tempfile.TemporaryDirectory() as scratch:
        for name in COPIED:
            source, target = os.path.join(TOP, name), os.path.join(scratch, name)
            if os.path.isdir(source):
                shutil.copytree(source, target)
            else:
                shutil.copy(source, target)

        # A foundation source that reaches up to the application, in a subfolder of its layer.
        planted = os.path.join("engine", "foundation", "planted", "QxPlanted.cpp")
        os.makedirs(os.path.join(scratch, os.path.dirname(planted)))
        line = append_line(os.path.join(scratch, planted), '#include "app/QxApp.h"')
        # The signal layer linking the scene graph, which links it.
        signal_cmake = os.path.join("engine", "signal", "CMakeLists.txt")
        link_line = append_line(os.path.join(scratch, signal_cmake), "target_link_libraries(qx_signal PRIVATE qx_scene)")

        # A folder of the application that React's modules/ already names, and a React header whose
        # name differs from ReactCommon's JSExecutor.h by letter case only.
        append_line(os.path.join(scratch, "app", "appmodules", "QxPlanted.h"), "#pragma once")
        shutil.move(os.path.join(scratch, "app", "appmodules"), os.path.join(scratch, "app", "modules"))
        append_line(os.path.join(scratch, "react", "bridge", "JsExecutor.h"), "#pragma once")

        code, output = run(scratch)
        expect(code != 0, "a planted upward include and link cycle pass", output)
        expect(f"{planted}:{line}: includes <app/QxApp.h> of qx_app above qx_foundation" in output,
               "the upward include is not named", output)
        expect(f"{signal_cmake}:{link_line}: qx_signal and qx_scene link each other" in output,
               "the link cycle is not named", output)
        expect("app/modules: the folder name is also react/modules" in output,
               "the folder name two trees use is not named", output)
        expect("react/bridge/JsExecutor.h: differs from ReactCommon/cxxreact/JSExecutor.h by letter case only"
               in output, "the file name that differs by letter case only is not named", output)
    print("check-layers passes the tree and names the planted faults")


if __name__ == "__main__":
    main()
