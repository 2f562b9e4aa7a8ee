// A stand-in for the xfs freeze program, for jobs that must freeze without a real xfs file system:
// a small shell program written into a folder of the test's own, which the test hands to the
// backup object in place of /usr/sbin/xfs_freeze.
//
// What holds:
//   - it takes the real program's arguments ("-f" or "-u", then "--" and the mount point) and
//     appends one line per run to "calls" beside itself, each argument in brackets:
//     "[-f][--][/data]";
//   - it keeps real state, as the kernel does: "-f" marks the mount point frozen and "-u" thaws
//     it. Freezing a frozen mount point fails with "Device or resource busy", thawing one that is
//     not frozen fails with "Invalid argument", both with exit status 1 and the real program's
//     text on the error output, and change nothing. Frozen() lists what is frozen now, so a test
//     sees a file system the job left frozen even when the job never learned how a run ended;
//   - a mount point listed by FailFor fails every run for it with "Device or resource busy" and
//     changes nothing;
//   - Reset forgets the calls, the failures and the state, for the next job.
#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/TempDir.h"

class XfsFreezeStandIn {
public:
    XfsFreezeStandIn()
    {
        std::ofstream(Program()) << kScript;
        chmod(Program().c_str(), 0755);
    }

    XfsFreezeStandIn(const XfsFreezeStandIn&) = delete;
    XfsFreezeStandIn& operator=(const XfsFreezeStandIn&) = delete;

    std::string Program() const { return m_Dir.Path() + "/xfs_freeze"; }

    // Every run of `mountPoint` from now on fails as a busy file system would.
    void FailFor(const std::string& mountPoint) const
    {
        std::ofstream(m_Dir.Path() + "/fail", std::ios::app) << mountPoint << "\n";
    }

    // The mount points frozen now, in the order they were frozen.
    std::vector<std::string> Frozen() const { return Lines("frozen"); }

    // The runs, in order, each "[mode][--][mount point]".
    std::vector<std::string> Calls() const { return Lines("calls"); }

    void Reset() const
    {
        for (const char* name : {"calls", "fail", "frozen"}) {
            std::remove((m_Dir.Path() + "/" + name).c_str());
        }
    }

private:
    std::vector<std::string> Lines(const char* name) const
    {
        std::vector<std::string> lines;
        std::ifstream in(m_Dir.Path() + "/" + name);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Builtins only, so that a run costs one shell and no further process. The frozen mount
    // points are the lines of "frozen"; a mount point that holds a line break is out of reach.
    static constexpr const char* kScript =
        "#!/bin/sh\n"
        "dir=${0%/*}\n"
        "line=\"\"\n"
        "for a in \"$@\"; do line=\"$line[$a]\"; last=$a; done\n"
        "printf '%s\\n' \"$line\" >> \"$dir/calls\"\n"
        "listed() {\n"
        "  [ -f \"$1\" ] || return 1\n"
        "  while IFS= read -r l; do [ \"$l\" = \"$2\" ] && return 0; done < \"$1\"\n"
        "  return 1\n"
        "}\n"
        "busy() { echo \"xfs_freeze: cannot freeze filesystem at $last: Device or resource busy\" >&2; exit 1; }\n"
        "listed \"$dir/fail\" \"$last\" && busy\n"
        "case \"$1\" in\n"
        "-f)\n"
        "  listed \"$dir/frozen\" \"$last\" && busy\n"
        "  printf '%s\\n' \"$last\" >> \"$dir/frozen\" || exit 1 ;;\n"
        "-u)\n"
        "  if ! listed \"$dir/frozen\" \"$last\"; then\n"
        "    echo \"xfs_freeze: cannot unfreeze filesystem mounted at $last: Invalid argument\" >&2; exit 1\n"
        "  fi\n"
        "  rest=\"\"\n"
        "  while IFS= read -r l; do [ \"$l\" = \"$last\" ] || rest=\"$rest$l\n\"; done < \"$dir/frozen\"\n"
        "  printf '%s' \"$rest\" > \"$dir/frozen\" || exit 1 ;;\n"
        "*)\n"
        "  echo \"usage: xfs_freeze [-f | -u] mountpoint\" >&2; exit 2 ;;\n"
        "esac\n"
        "exit 0\n";

    TempDir m_Dir;
};
