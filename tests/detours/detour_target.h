#pragma once
extern "C" int Twice(int x);
extern "C" int TwicePlusOne(int x);  // calls Twice from inside the library
