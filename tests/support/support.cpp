// Placeholder until the first shared test helpers exist.
