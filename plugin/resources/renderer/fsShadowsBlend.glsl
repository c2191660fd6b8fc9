#version 120
#extension GL_EXT_texture_array : enable
// One layer of the map array onto the work surface.
uniform sampler2DArray maps;
uniform int texLayer;
varying vec2 uv;
void main() {
  float v = texture2DArray(maps, vec3(uv, float(texLayer))).r;
  gl_FragColor = vec4(v, v, v, 1.0);
}
