%!com!%
  The body of the dynamic index: one row of at most two cameras per pass of the loop Cams, one
  cell (tableframe.tpl) at each sub point VideoSource. Tamrel keeps Cams defined while cameras
  remain and 2Cam while at least two do.
  Flags: Cams, 2Cam, Audio, JScript, MotDet, Mirror, Clips, Nothing.
%!moc!%
%!if_Nothing!%
<p class="notice">No camera is being webcast at the moment.</p>
%!fi_Nothing!%
%!if_JScript!%
<script type="text/javascript">
function tmOpen(address, name, width, height, x, y) {
  var w = window.open(address, name, "width=" + width + ",height=" + height + ",left=" + x + ",top=" + y + ",resizable=yes");
  return !w;
}
</script>
%!fi_JScript!%
<table class="cams">
%!wh_Cams!%
<tr>
%!sub_VideoSource!%
%!if_2Cam!%
%!sub_VideoSource!%
%!fi_2Cam!%
</tr>
%!hw_Cams!%
</table>
%!if_Audio!%
<p><a href="dynamicindex/aonly.html">Listen to the audio webcast</a></p>
%!fi_Audio!%
