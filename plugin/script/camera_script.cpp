// The Camera script object's sequence members: thin forwarders to the
// camera sequence slots, which clamp ids and play only long enough slots.
#include "script/script_classes.h"
#include "tracking/camera_sequences.h"

// The script gets S_OK whatever the slot code does with the id, so a rejected id raises no script
// error here.
HRESULT Camera::DesktopSequenceBegin(INT seqId) {
  camseq::DesktopSequenceBegin(seqId);
  return S_OK;
}

HRESULT Camera::DesktopSequenceEnd() {
  camseq::DesktopSequenceEnd();
  return S_OK;
}

// No sequence id is passed with an entry, so the sequence it extends depends on state kept behind
// camseq and set by earlier calls.
HRESULT Camera::DesktopSequenceAddEntry(FLOAT eyeX, FLOAT eyeY, FLOAT eyeZ, FLOAT atX, FLOAT atY, FLOAT atZ,
                                        FLOAT fov, FLOAT delay) {
  camseq::DesktopSequenceAddEntry(eyeX, eyeY, eyeZ, atX, atY, atZ, fov, delay);
  return S_OK;
}

HRESULT Camera::DesktopSequencePlay(INT seqId, VARIANT_BOOL Loop) {
  // VARIANT_TRUE is -1, so the flag is compared with 0; a test against 1 would miss it.
  camseq::DesktopSequencePlay(seqId, Loop != 0);
  return S_OK;
}

HRESULT Camera::CabinetSequenceBegin(INT seqId) {
  camseq::CabinetSequenceBegin(seqId);
  return S_OK;
}

HRESULT Camera::CabinetSequenceEnd() {
  camseq::CabinetSequenceEnd();
  return S_OK;
}

// All ten values are plain floats, so swapping two of them here would still compile.
HRESULT Camera::CabinetSequenceAddEntry(FLOAT tX, FLOAT tY, FLOAT tZ, FLOAT sX, FLOAT sY, FLOAT sZ, FLOAT rx,
                                        FLOAT ry, FLOAT rz, FLOAT delay) {
  camseq::CabinetSequenceAddEntry(tX, tY, tZ, sX, sY, sZ, rx, ry, rz, delay);
  return S_OK;
}

HRESULT Camera::CabinetSequencePlay(INT seqId, VARIANT_BOOL Loop) {
  camseq::CabinetSequencePlay(seqId, Loop != 0);
  return S_OK;
}
