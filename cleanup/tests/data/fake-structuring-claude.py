#!/usr/bin/python3
# A stand-in for the Claude Code tool that answers a structuring request with the text of answer.txt beside it
# (exit 2 without it), and keeps what it was sent in request.json.
import json, os, sys

here = os.path.dirname(os.path.abspath(__file__))
data = sys.stdin.read()
with open(os.path.join(here, "request.json"), "w") as f:
    json.dump({"stdin": data, "argv": sys.argv[1:], "thinking": os.environ.get("MAX_THINKING_TOKENS")}, f)
try:
    answer = open(os.path.join(here, "answer.txt")).read()
except OSError:
    sys.exit(2)
print(json.dumps({"type": "result", "subtype": "success", "is_error": False, "result": answer}))
