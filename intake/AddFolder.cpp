// "Add All WAV File(s) In Folder".
#include "../app/Form1.h"

void Form1::PushButton3_Click() {}
