#version 150 compatibility
in vec4 lineColour;
void main() { gl_FragColor = lineColour; }
