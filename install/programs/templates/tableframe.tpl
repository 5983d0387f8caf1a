%!com!%
  One camera's cell of the dynamic index: the camera's applet with its live still as the picture
  that browsers without applets show; the picture leads to the camera's page (with audio when
  the audio webcast runs), the icons to that page and to the video-only page.
  Variables: CamName, CGIName, CGIParams, AVLink, VOLink, JSWidth, JSHeight, CamIndex, JSX, JSY,
  PicWidth, PicHeight, AudioIcon, VOPic, PrivacyVal, Archive, Class, FramePath. Flag: JScript.
%!moc!%
<td class="cam">
<div class="camname">%!CamName!%</div>
<applet archive="%!Archive!%.jar" codebase="/quorvex" code="%!Class!%.class" name="%!CamIndex!%" width="%!PicWidth!%" height="%!PicHeight!%">
<param name="cabbase" value="%!Archive!%.cab">
<param name="IMAGE_TYPE" value="JPEG">
<param name="CGI_BASE" value="/cgi">
<param name="CGI_NAME" value="%!CGIName!%?%!CGIParams!%">
<param name="PRIVACY" value="%!PrivacyVal!%">
%!if_JScript!%
<a href="%!AVLink!%" onclick="return tmOpen(this.href, '%!CamIndex!%', %!JSWidth!%, %!JSHeight!%, %!JSX!%, %!JSY!%)"><img class="still" src="/cgi/%!CGIName!%?%!CGIParams!%" width="%!PicWidth!%" height="%!PicHeight!%" alt="%!CamName!%"></a>
%!el_JScript!%
<a href="%!AVLink!%"><img class="still" src="/cgi/%!CGIName!%?%!CGIParams!%" width="%!PicWidth!%" height="%!PicHeight!%" alt="%!CamName!%"></a>
%!fi_JScript!%
</applet>
<div class="choice"><a href="%!AVLink!%"><img src="%!FramePath!%/%!AudioIcon!%" width="32" height="32" alt="Watch" title="Watch"></a><a href="%!VOLink!%"><img src="%!FramePath!%/%!VOPic!%" width="32" height="32" alt="Video only" title="Video only"></a></div>
</td>
