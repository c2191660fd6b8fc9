#version 120
// One step of shadow for every playfield texel a caster hides from the
// sample point; the blending takes it off the white surface, the stencil
// lets each texel lose it once per cast.
uniform vec3 ldir;     // the sample's direction, z negated
uniform vec3 lsrc;     // the sample point
uniform float lev;     // cosine of the cone
uniform vec3 clipMin;  // only casters over the table and above the playfield
uniform vec3 clipMax;
varying vec3 worldPos;
void main() {
  vec3 axis = vec3(ldir.xy, -ldir.z);
  vec3 toCaster = worldPos - lsrc;
  float la = length(axis), lc = length(toCaster);
  if (la > 0.0 && lc > 0.0 && dot(axis / la, toCaster / lc) < lev) discard;
  if (any(lessThan(worldPos, clipMin)) || any(greaterThan(worldPos, clipMax))) discard;
  gl_FragColor = vec4(0.004, 0.0, 0.0, 0.0);
}
