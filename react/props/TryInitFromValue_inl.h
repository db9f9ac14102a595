#pragma once
// The PropConverter specialisations of the value wrappers (Nullable, Variant).
//
// Filled in by its task.
