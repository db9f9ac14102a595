#pragma once
// The templates of DecoratorMap.h.
//
// Filled in by its task.
