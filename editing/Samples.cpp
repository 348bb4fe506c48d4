/*
 * Gives Form1's sample preparation and PushButton5's click bodies that do nothing.
 */
#include "../app/Form1.h"

void Form1::PrepareSamples()
{
}

void Form1::PushButton5_Click() {}
