#!/usr/bin/python3
# Trains a tiny SentencePiece BPE model with byte fallback and prints its vocabulary and the ids it gives each
# text, for the runtime's SentencePiece tokenizer to be checked against.
#   spm_reference.py TEXTS DUMMY_PREFIX(0|1) > out
# TEXTS holds one hex-encoded UTF-8 text a line. Output: "piece <hex> <score> <type>" lines, then
# "ids <id,id,...>" one per text.
import io
import sys

import sentencepiece as spm

TRAINING = [
    "The quick brown fox jumps over the lazy dog.",
    "A lazy afternoon in the café, naïve questions and quick answers.",
    "Notes are written, read again and written over; the index keeps them current.",
    "Meetings start at nine and end when the last question is answered.",
    "the theory of the thing is that there are three threads in the other room",
    "Dictation turns speech into text; the text lands where the cursor waits.",
    "Über die Brücke gehen wir morgen früh, sagte sie.",
    "one two three four five six seven eight nine ten 2024 1999 42",
] * 4

texts_path, dummy = sys.argv[1], sys.argv[2] == "1"
model = io.BytesIO()
spm.SentencePieceTrainer.train(
    sentence_iterator=iter(TRAINING), model_writer=model, model_type="bpe", vocab_size=420,
    byte_fallback=True, character_coverage=1.0, normalization_rule_name="identity",
    remove_extra_whitespaces=False, add_dummy_prefix=dummy, hard_vocab_limit=False,
    minloglevel=2)
sp = spm.SentencePieceProcessor(model_proto=model.getvalue())

for i in range(sp.get_piece_size()):
    kind = 1
    if sp.is_unknown(i):
        kind = 2
    elif sp.is_control(i):
        kind = 3
    elif sp.is_unused(i):
        kind = 5
    elif sp.is_byte(i):
        kind = 6
    print("piece", sp.id_to_piece(i).encode().hex(), repr(sp.get_score(i)), kind)
with open(texts_path) as f:
    for line in f:
        text = bytes.fromhex(line.strip()).decode()
        print("ids", ",".join(str(t) for t in sp.encode(text)))
