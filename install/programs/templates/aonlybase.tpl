%!com!%
  The body of the audio-only page (dynamicindex/aonly.html) for listeners of the audio webcast.
  Variables: AudioBitRate, ACGIName, BackLink. Flag: JScript.
%!moc!%
<p class="notice">The audio webcast plays in your audio player:
<a href="/cgi/%!ACGIName!%?-encode%!AudioBitRate!%">listen now</a>.</p>
<p><a href="%!BackLink!%">Back to the cameras</a></p>
