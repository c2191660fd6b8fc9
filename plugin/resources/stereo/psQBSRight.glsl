#version 120
#include "stereoColour"
uniform sampler2D right;
varying vec2 uv;
void main() { gl_FragColor = vec4(pp(texture2D(right, uv).rgb), 1.0); }
