"""One step of the graph's force layout, written independently with numpy, to check the C++ step against.

Reads a JSON case on stdin; writes the new positions and velocities of the stepped nodes as JSON on stdout.
Exact pairwise repulsion only; the case has no coincident nodes.
"""
import json
import sys

import numpy as np

case = json.load(sys.stdin)
ids = case["ids"]
cfg = case["config"]
index = {node: i for i, node in enumerate(ids)}
everything = case["positions"]
p = np.array([everything.get(node, [0.0, 0.0]) for node in ids], dtype=float)
v = np.array([case["velocities"].get(node, [0.0, 0.0]) for node in ids], dtype=float)
charges = np.array([case["charges"].get(node, 1.0) for node in ids], dtype=float)

# Repulsion: every pair pushes apart with strength x the larger charge / distance^2.
d = p[None, :, :] - p[:, None, :]  # d[i, j] = p[j] - p[i]
dist = np.sqrt((d ** 2).sum(axis=2))
np.fill_diagonal(dist, 1.0)
pair = np.maximum(charges[:, None], charges[None, :])
magnitude = cfg["repulsionStrength"] * pair / dist ** 2
np.fill_diagonal(magnitude, 0.0)
force = -(d / dist[:, :, None] * magnitude[:, :, None]).sum(axis=1)

# Springs: Hooke's law towards ratio x rest length; an end outside the stepped ids stays where it is.
for k, (source, target) in enumerate(case["edges"]):
    if source == target or source not in everything or target not in everything:
        continue
    a, b = np.array(everything[source]), np.array(everything[target])
    delta = b - a
    length = np.linalg.norm(delta)
    ratio = case["ratios"][k] if k < len(case["ratios"]) else 1.0
    pull = delta / length * cfg["springStrength"] * (length - ratio * cfg["springLength"])
    if source in index:
        force[index[source]] += pull
    if target in index:
        force[index[target]] -= pull

force -= p * cfg["gravityStrength"]
v_next = cfg["damping"] * (v + force * cfg["timeStep"])
p_next = p + v_next * cfg["timeStep"]
for node in case["pinned"]:
    if node in index:
        v_next[index[node]] = 0.0
        p_next[index[node]] = p[index[node]]

json.dump({"positions": {n: list(p_next[i]) for i, n in enumerate(ids)},
           "velocities": {n: list(v_next[i]) for i, n in enumerate(ids)}}, sys.stdout)
