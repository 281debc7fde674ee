#pragma once
// Parts that every window lays out alike.

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

// A button on the form at (left, top), width x height, with its caption and its
// place in the tab order.
TButton* MakeButton(TForm* form, int left, int top, int width, int height, const char* caption, int tabOrder);
