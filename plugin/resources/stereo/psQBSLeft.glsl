#version 120
#include "stereoColour"
uniform sampler2D left;
varying vec2 uv;
void main() { gl_FragColor = vec4(pp(texture2D(left, uv).rgb), 1.0); }
