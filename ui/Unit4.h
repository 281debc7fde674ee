#pragma once
#include <string>
#include <vector>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"

// The Read Me window: a fixed introduction in an editable memo.
class TForm4 : public TForm {
public:
    TForm4();

    TButton* Button1;
    TPanel* Panel1;
    TMemo* Memo1;

    void Button1Click(TObject* Sender);
};

extern TForm4* Form4;

// The introduction as the memo holds it at start, line by line.
const std::vector<std::string>& ReadMeText();
