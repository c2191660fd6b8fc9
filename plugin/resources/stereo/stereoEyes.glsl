// The two eyes' textures the composing programs sample at uv, each sample
// through the colour step (included after "stereoColour").
uniform sampler2D left;
uniform sampler2D right;
varying vec2 uv;

vec3 leftEye() { return pp(texture2D(left, uv).rgb); }
vec3 rightEye() { return pp(texture2D(right, uv).rgb); }
