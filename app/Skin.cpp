/*
 * Defines Form1::ApplySkin with an empty body, so applying the skin changes nothing.
 */
#include "Form1.h"

void Form1::ApplySkin()
{
}
