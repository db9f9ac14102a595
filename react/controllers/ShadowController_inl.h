#pragma once
// The templates of ShadowController.h.
//
// Filled in by its task.
