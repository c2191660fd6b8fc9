// The part of the lighting that depends on uniforms alone, made once per
// vertex instead of once per fragment: the host's colour and specular
// colour in linear light (a power each, the same for every fragment).
// Vertex stages of lit programs take it with #include "lighting_vertex"
// after #version and call LineariseMaterial () in main.
uniform vec4 FrontMaterial_diffuse;
uniform vec4 FrontMaterial_specular;
uniform vec4 qevToneMap;
varying vec3 linearDiffuse;
varying vec3 linearSpecular;
void LineariseMaterial() {
  linearDiffuse = pow(max(FrontMaterial_diffuse.rgb, vec3(0.0)), vec3(qevToneMap.x));
  linearSpecular = pow(max(FrontMaterial_specular.rgb, vec3(0.0)), vec3(qevToneMap.x));
}
