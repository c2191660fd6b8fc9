#version 120
// A draw with every colour write off marks only depth or stencil: where it
// covers matters, not the colour, so no light or texture is worked out.
void main() { gl_FragColor = vec4(0.0); }
