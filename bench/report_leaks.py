"""Prints the summary of a valgrind memcheck log of the editor's window run
(heap usage, lost and reachable bytes, the error summary) and how many
lost-block records have an allocation stack outside libasound (ALSA).

usage: report_leaks.py VALGRIND_LOG
"""
import re
import sys

PREFIX = re.compile(r"^==\d*== *")  # valgrind's "==PID== " before every line
SUMMARY = re.compile(r"total heap usage|(definitely|indirectly|possibly) lost:|still reachable:|"
                     r"suppressed:|ERROR SUMMARY")
RECORD_START = re.compile(r"(possibly|definitely|indirectly) lost in loss record")
RECORD_END = re.compile(r"^==\d+== $")  # the empty line after a record's stack


# The summary lines without their prefix, and the lost-block records counted
# whose stack does not pass through libasound.
def read_log(lines):
    summary, outside = [], 0
    in_record = in_alsa = False
    for line in lines:
        if SUMMARY.search(line):
            summary.append(PREFIX.sub("", line, count=1))
        if RECORD_START.search(line):
            in_record, in_alsa = True, False
        if in_record and "libasound" in line:
            in_alsa = True
        if in_record and RECORD_END.match(line):
            outside += not in_alsa
            in_record = False
    return summary, outside


# Reads the log named on the command line and prints the report.
def main():
    path = sys.argv[1]
    try:
        with open(path, errors="replace") as log:
            summary, outside = read_log(line.rstrip("\n") for line in log)
    except OSError as error:
        print(f"cannot read the valgrind log {path}: {error.strerror}", file=sys.stderr)
        return 1
    for line in summary:
        print(line)
    print(f"lost-block records whose allocation stack is not inside libasound (ALSA): {outside}")
    print(f"(full log: {path})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
