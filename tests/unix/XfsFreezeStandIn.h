// A stand-in for the xfs freeze program, in a folder of its own, for tests that freeze without a
// real xfs file system. It keeps what it froze in the file "frozen" beside itself and answers as
// xfs_freeze does (exit status 1 and the same error line):
//   - "-f -- <mount>" freezes; a mount that is frozen already is refused ("Device or resource
//     busy"), and nothing changes;
//   - "-u -- <mount>" thaws; a mount that is not frozen is refused ("Invalid argument"), the
//     answer a caller reads as "not frozen";
//   - each run appends one line to "calls", its arguments each in brackets ("[-f][--][/a]");
//   - a mount given to Fail is refused in both directions without a change ("Device or resource
//     busy" for a freeze, "Operation not permitted" for a thaw);
//   - a mount given to KillBeforeActing or KillAfterActing makes the program kill itself
//     (SIGKILL) before or after it changed anything: the caller cannot tell which.
// The folder, with everything the program kept, is removed with the object.
#pragma once

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/TempDir.h"

class XfsFreezeStandIn {
public:
    XfsFreezeStandIn() : m_Program(m_Dir.Path() + "/xfs_freeze")
    {
        std::ofstream(m_Program) << kScript;
        chmod(m_Program.c_str(), 0755);
    }

    const std::string& Program() const { return m_Program; }

    // The runs, in order.
    std::vector<std::string> Calls() const { return ReadLines("calls"); }
    void ClearCalls() const { std::remove(File("calls").c_str()); }
    // The mounts frozen now, in freeze order.
    std::vector<std::string> Frozen() const { return ReadLines("frozen"); }

    void Fail(const std::string& mount) const { Append("fail", mount); }
    void KillBeforeActing(const std::string& mount) const { Append("kill-before", mount); }
    void KillAfterActing(const std::string& mount) const { Append("kill-after", mount); }
    // Every run acts as told again: no failures, no kills.
    void Behave() const
    {
        for (const char* name : {"fail", "kill-before", "kill-after"}) {
            std::remove(File(name).c_str());
        }
    }
    // As new: nothing frozen, no run recorded, every run acts as told. The program stays in
    // place, so a test that runs many jobs makes it once.
    void Reset() const
    {
        Behave();
        for (const char* name : {"calls", "frozen"}) {
            std::remove(File(name).c_str());
        }
    }

private:
    // Shell builtins only: a run costs one shell and no further process, which counts where a
    // test runs the program thousands of times.
    static constexpr const char* kScript =
        "#!/bin/sh\n"
        "dir=${0%/*}\n"
        "line=\"\"\n"
        "for a in \"$@\"; do line=\"$line[$a]\"; last=$a; done\n"
        "printf '%s\\n' \"$line\" >> \"$dir/calls\"\n"
        "mode=$1\n"
        "listed() {\n"
        "  [ -f \"$dir/$1\" ] || return 1\n"
        "  while IFS= read -r l; do [ \"$l\" = \"$last\" ] && return 0; done < \"$dir/$1\"\n"
        "  return 1\n"
        "}\n"
        ": >> \"$dir/frozen\"\n"
        "if listed kill-before; then kill -KILL $$; fi\n"
        "if [ \"$mode\" = \"-f\" ]; then\n"
        "  if listed fail || listed frozen; then\n"
        "    echo \"xfs_freeze: cannot freeze filesystem at $last: Device or resource busy\" >&2; exit 1\n"
        "  fi\n"
        "  printf '%s\\n' \"$last\" >> \"$dir/frozen\"\n"
        "else\n"
        "  if listed fail; then\n"
        "    echo \"xfs_freeze: cannot unfreeze filesystem mounted at $last: Operation not permitted\" >&2; exit 1\n"
        "  fi\n"
        "  if ! listed frozen; then\n"
        "    echo \"xfs_freeze: cannot unfreeze filesystem mounted at $last: Invalid argument\" >&2; exit 1\n"
        "  fi\n"
        "  rest=\"\"\n"
        "  while IFS= read -r l; do [ \"$l\" = \"$last\" ] || rest=\"$rest$l\n\"; done < \"$dir/frozen\"\n"
        "  printf '%s' \"$rest\" > \"$dir/frozen\"\n"
        "fi\n"
        "if listed kill-after; then kill -KILL $$; fi\n"
        "exit 0\n";

    std::string File(const std::string& name) const { return m_Dir.Path() + "/" + name; }
    void Append(const std::string& name, const std::string& line) const
    {
        std::ofstream(File(name), std::ios::app) << line << "\n";
    }
    std::vector<std::string> ReadLines(const std::string& name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(File(name));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TempDir m_Dir;
    std::string m_Program;
};
