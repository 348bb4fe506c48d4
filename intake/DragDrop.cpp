// Files and folders dropped onto the list.
#include "../app/Form1.h"

void Form1::SetUpDragAndDrop() {}
void Form1::ListView1_OLEDragOver(QDragMoveEvent *) {}
void Form1::ListView1_OLEDragDrop(QDropEvent *) {}
