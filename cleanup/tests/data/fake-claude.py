#!/usr/bin/python3
# A stand-in for the Claude Code tool. What it does is chosen by words in the text it is sent:
#   slow       waits 5 s before answering        crash     dies by SIGKILL without a word
#   exit2      exits 2 with no output            garbage   prints non-JSON lines before the answer
#   split      writes the answer line in two pieces, 200 ms apart
#   refuse     answers with a refusal            apierror  answers "API Error: 500" as an error result
#   notsigned  answers an error result saying not logged in
#   deltas     streams text deltas before the answer
#   flood      writes 1 MiB to each output stream before answering
#   grandchild starts a `sleep 60` in its process group, writes its pid, then waits
#   orphan     starts a `sleep 60` in its process group, writes its pid, and answers at once (leaving it behind)
# FAKE_CLAUDE_MODE adds directives to every text, and so does a file "mode" beside the script, read at each message
# (a warm process started earlier sees it too). Every run and message is appended to calls.jsonl beside the script.
import json, os, signal, subprocess, sys, time

here = os.path.dirname(os.path.abspath(__file__))
streaming = "--input-format" in sys.argv
KEYS = ["ANTHROPIC_API_KEY", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_AUTH_TOKEN", "MAX_THINKING_TOKENS",
        "OPENAI_API_KEY", "OPENROUTER_API_KEY", "GROQ_API_KEY", "HF_API_TOKEN", "PATH"]


def record(kind, **fields):
    entry = dict(kind=kind, pid=os.getpid(), pgid=os.getpgid(0), argv=sys.argv[1:],
                 env={k: os.environ.get(k) for k in KEYS}, cwd=os.getcwd(),
                 cwdMode=oct(os.stat(os.getcwd()).st_mode & 0o777), cwdEntries=sorted(os.listdir(os.getcwd())),
                 **fields)
    with open(os.path.join(here, "calls.jsonl"), "a") as log:
        log.write(json.dumps(entry) + "\n")


def transcript(text):
    start, end = "<<<TRANSCRIPT>>>\n", "\n<<<END TRANSCRIPT>>>"
    if start in text and end in text:
        return text.split(start, 1)[1].split(end, 1)[0]
    return text.split("\n\n")[-1]


def cleaned(text):
    words = [w for w in transcript(text).split() if w.strip(",").lower() not in ("um", "uh")]
    sentence = " ".join(words)
    return (sentence[:1].upper() + sentence[1:]).rstrip(".") + "."


def behave(text, out):
    """Acts on the directives (and those of FAKE_CLAUDE_MODE); returns (answer, is_error)."""
    text = text + " " + os.environ.get("FAKE_CLAUDE_MODE", "")
    try:
        with open(os.path.join(here, "mode")) as f:
            text += " " + f.read()
    except FileNotFoundError:
        pass
    if "flood" in text:
        sys.stderr.write("e" * (1 << 20)); sys.stderr.flush()
        out.write("# " + "o" * (1 << 20) + "\n"); out.flush()
    if "grandchild" in text:
        child = subprocess.Popen(["sleep", "60"])
        with open(os.path.join(here, "grandchild.pid"), "w") as f:
            f.write(str(child.pid))
        time.sleep(60)
    if "orphan" in text:
        child = subprocess.Popen(["sleep", "60"])
        with open(os.path.join(here, "orphan.pid"), "w") as f:
            f.write(str(child.pid))
    if "slow" in text:
        time.sleep(5)
    if "crash" in text:
        os.kill(os.getpid(), signal.SIGKILL)
    if "exit2" in text:
        sys.exit(2)
    if "garbage" in text:
        out.write("not json at all\n{\"type\": \"result\"}\n[1, 2]\n\n"); out.flush()
    if "refuse" in text:
        return "I'm sorry, but I can't help with that request.", False
    if "apierror" in text:
        return "API Error: 500 internal server error", True
    if "notsigned" in text:
        return "Not logged in · Please run /login", True
    return cleaned(text), False


def result_line(answer, is_error):
    return json.dumps({"type": "result", "subtype": "success", "is_error": is_error, "result": answer,
                       "duration_ms": 1200, "duration_api_ms": 900.7, "cache_creation_input_tokens": 12,
                       "cache_read_input_tokens": True})


if not streaming:
    data = sys.stdin.read()
    record("oneshot", stdin=data)
    answer, is_error = behave(data, sys.stdout)
    sys.stdout.write(result_line(answer, is_error) + "\n")
    sys.exit(1 if is_error else 0)

record("spawn")
print(json.dumps({"type": "system", "subtype": "init", "model": sys.argv[sys.argv.index("--model") + 1]}), flush=True)
for line in sys.stdin:
    message = json.loads(line)
    text = message["message"]["content"]
    record("message", content=text, line=line)
    answer, is_error = behave(text, sys.stdout)
    if "deltas" in text:
        for piece in answer.split(" "):
            delta = {"type": "content_block_delta", "delta": {"type": "text_delta", "text": piece + " "}}
            print(json.dumps({"type": "stream_event", "event": delta}), flush=True)
    terminal = result_line(answer, is_error) + "\n"
    if "split" in text:
        sys.stdout.write(terminal[:20]); sys.stdout.flush(); time.sleep(0.2)
        sys.stdout.write(terminal[20:] + json.dumps({"type": "result", "result": "stray"}) + "\n"); sys.stdout.flush()
    else:
        sys.stdout.write(terminal); sys.stdout.flush()
