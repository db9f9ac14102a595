#!/usr/bin/env python3
"""Positions of a spring, m x'' + c x' + k (x - to) = 0 from x(0) = from and x'(0) = velocity,
integrated numerically by SciPy at the given times, one per line (17 significant digits).

    spring_trajectory.py MASS DAMPING STIFFNESS FROM TO VELOCITY T1 [T2 ...]
"""

import sys

from scipy.integrate import solve_ivp


def main(arguments):
    if len(arguments) < 7:
        sys.exit(__doc__)
    mass, damping, stiffness, start, target, velocity = map(float, arguments[:6])
    times = [float(t) for t in arguments[6:]]

    def motion(_, state):
        position, speed = state
        return [speed, -(damping * speed + stiffness * (position - target)) / mass]

    solution = solve_ivp(motion, (0.0, max(times)), [start, velocity], method="DOP853", t_eval=times,
                         rtol=1e-13, atol=1e-12)
    if not solution.success:
        sys.exit(solution.message)
    for position in solution.y[0]:
        print(f"{position:.17g}")


if __name__ == "__main__":
    main(sys.argv[1:])
