// Filled in by its task.
