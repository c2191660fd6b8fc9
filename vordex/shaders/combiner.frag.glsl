// Combines up to four textures into one: each source's RGBA is mapped into
// the output by its matrix (output = sum of SelectN * texture(SrcN)).
uniform sampler2D Src0;
uniform sampler2D Src1;
uniform sampler2D Src2;
uniform sampler2D Src3;
uniform mat4 Select0;
uniform mat4 Select1;
uniform mat4 Select2;
uniform mat4 Select3;
in vec2 vUV;
out vec4 fragColor;
void main() {
  fragColor = Select0 * texture(Src0, vUV) + Select1 * texture(Src1, vUV) +
              Select2 * texture(Src2, vUV) + Select3 * texture(Src3, vUV);
}
