// The table script's camera permission (camera_script.cpp).
#pragma once

// Whether the root object's Camera exists now.
bool CameraScriptObjectExists();
// Every key the host reports pressed: while the script's camera request
// waits, the left flipper key denies and the right one allows (the key is
// passed on either way); a request older than 30 s lapses on the next key.
void AnswerCameraPermission(int key);
