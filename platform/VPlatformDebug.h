#pragma once

// The debugger output channel of the operating system. Linux has none that a program
// writes to, so text sent here goes nowhere; the console output of programs stays theirs.
namespace VPlatformDebug
{
void Output(const char* text);
}
