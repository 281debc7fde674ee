/*
 * Creates buttons for the windows; callers attach the click handlers themselves, after the button
 * is returned.
 */
#include "ui/WindowParts.h"

TButton* MakeButton(TForm* form, int left, int top, int width, int height, const char* caption, int tabOrder) {
    auto* button = new TButton(form);
    button->SetBounds(left, top, width, height);
    button->SetCaption(caption);
    button->SetTabOrder(tabOrder);
    return button;
}
