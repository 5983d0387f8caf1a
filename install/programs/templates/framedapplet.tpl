%!com!%
  One camera's applet: on a page inside a frame of pictures (FramePath: top.gif, side.gif and
  bottom.gif, scaled to FrameWidth and FrameSize), in a video e-mail (NoLocalTime) without one.
  Browsers without applets show the live still in its place: its address names the device too
  (PictureParams), the applet's (CGIParams) only the input, the applet being told the device.
  Variables: Archive, Class, CaptureWidth, CaptureHeight, FrameWidth, FrameSize, FramePath,
  Compression, CGIName, CGIParams, PictureParams, ACGIName, AudioBitRate, FrameRate, DeviceNum, PrivacyVal,
  PageInfo, CamIndex, HTMLTitle, CodeHost. Flags: Audio, JScript, NoLocalTime.
%!moc!%
%!el_NoLocalTime!%
<table class="frame">
<tr><td colspan="3"><img src="%!FramePath!%/top.gif" width="%!FrameWidth!%" height="%!FrameSize!%" alt=""></td></tr>
<tr><td><img src="%!FramePath!%/side.gif" width="%!FrameSize!%" height="%!CaptureHeight!%" alt=""></td>
<td>
%!fi_NoLocalTime!%
<applet archive="%!Archive!%.jar" codebase="%!CodeHost!%/quorvex" code="%!Class!%.class" name="Quorvex" width="%!CaptureWidth!%" height="%!CaptureHeight!%">
<param name="cabbase" value="%!Archive!%.cab">
<param name="SERVER_NAME" value="">
<param name="IMAGE_TYPE" value="JPEG">
<param name="COMPRESSION" value="%!Compression!%">
<param name="CGI_BASE" value="%!CodeHost!%/cgi">
<param name="CGI_NAME" value="%!CGIName!%?%!CGIParams!%">
%!if_Audio!%
<param name="AUDIO_CGI_BASE" value="%!CodeHost!%/cgi">
<param name="AUDIO_CGI_NAME" value="%!ACGIName!%?-encode%!AudioBitRate!%">
%!fi_Audio!%
<param name="SERVER_PERIOD" value="%!FrameRate!%">
<param name="DEVICE" value="%!DeviceNum!%">
<param name="PRIVACY" value="%!PrivacyVal!%">
<param name="PAGE_INFO" value="%!PageInfo!%">
<param name="CAM_INDEX" value="%!CamIndex!%">
%!if_NoLocalTime!%
<param name="LTIME_X" value="-1">
%!fi_NoLocalTime!%
<param name="SERVER_DESCRIPTION" value="Web Video">
<img class="still" src="%!CodeHost!%/cgi/%!CGIName!%?%!PictureParams!%" width="%!CaptureWidth!%" height="%!CaptureHeight!%" alt="Live video">
</applet>
%!el_NoLocalTime!%
</td>
<td><img src="%!FramePath!%/side.gif" width="%!FrameSize!%" height="%!CaptureHeight!%" alt=""></td></tr>
<tr><td colspan="3"><img src="%!FramePath!%/bottom.gif" width="%!FrameWidth!%" height="%!FrameSize!%" alt=""></td></tr>
</table>
<p class="caption">%!HTMLTitle!%</p>
%!fi_NoLocalTime!%
