#version 120
// Fully dark (params.z) inside radius params.y of the uv space, fading to
// nothing at params.x.
uniform vec3 params;
varying vec2 uv;
void main() {
  float a = smoothstep(params.x, params.y, length(uv));
  gl_FragColor = vec4(0.0, 0.0, 0.0, params.z * a);
}
