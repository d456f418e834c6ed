"""cmake/wine-retry, which runs each Windows test program under Wine: a program that Wine
did not start (nothing written, a failing status, at once) runs once more, with a note; one
that ran, whatever it did, stands as it is."""

import os
import subprocess
import sys

import pytest

RETRY = os.path.join(os.path.dirname(__file__), "..", "..", "cmake", "wine-retry")

# Stand-ins for wine: each counts its calls in the file COUNT, then behaves as the first
# call or as every later one.
STAND_INS = {
    "starts the second time": ('[ "$n" -eq 1 ] && exit 53; echo "[  PASSED  ] 3 tests."; exit 0'),
    "fails with its report": ('echo "[  FAILED  ] 1 test"; exit 1'),
    "fails silently but not at once": ('sleep 2.5; exit 1'),
    "passes silently": ("exit 0"),
    "never starts": ("exit 53"),
    "killed by a signal at once": ('kill -TERM $$'),
}


# (stand-in, status, calls, output, whether the note is given)
CASES = [
    ("starts the second time", 0, 2, "[  PASSED  ] 3 tests.\n", True),
    ("fails with its report", 1, 1, "[  FAILED  ] 1 test\n", False),
    ("fails silently but not at once", 1, 1, "", False),
    ("passes silently", 0, 1, "", False),
    ("never starts", 53, 2, "", True),
    ("killed by a signal at once", 128 + 15, 2, "", True),
]


@pytest.mark.parametrize("name, status, calls, output, noted", CASES)
def test_only_a_program_that_never_started_runs_again(tmp_path, name, status, calls, output, noted):
    count = tmp_path / "COUNT"
    script = f'n=$(( $(cat "{count}" 2>/dev/null || echo 0) + 1 )); echo $n > "{count}"; {STAND_INS[name]}'
    result = subprocess.run([sys.executable, RETRY, "sh", "-c", script], capture_output=True,
                            text=True, timeout=60)
    assert result.returncode == status, result
    assert int(count.read_text()) == calls
    assert result.stdout == output
    assert ("did not start under Wine; run again" in result.stderr) == noted, result.stderr


def test_the_output_and_the_input_go_through_as_they_come(tmp_path):
    script = 'read line; echo "out: $line"; echo "err: $line" >&2; exit 3'
    result = subprocess.run([sys.executable, RETRY, "sh", "-c", script], input="hello\n",
                            capture_output=True, text=True, timeout=60)
    assert (result.returncode, result.stdout, result.stderr) == (3, "out: hello\n", "err: hello\n")


def test_a_process_left_behind_with_the_streams_does_not_hold_the_run(tmp_path):
    # Wine's services, started beside the first program of a session, keep its streams open
    # long after it has ended.
    script = 'sleep 60 & echo "[  PASSED  ] 1 test."; exit 0'
    result = subprocess.run([sys.executable, RETRY, "sh", "-c", script], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, timeout=20)
    assert (result.returncode, result.stdout) == (0, "[  PASSED  ] 1 test.\n")
